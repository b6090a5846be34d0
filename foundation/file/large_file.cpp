/*
 * Keeps one platform file handle and sends every open, read, write, seek and close through
 * Platform::GetFileSystem(), fetched anew on each call, so a file system swapped in later also
 * serves a file that is already open. Open turns a mode string into platform flags with ParseMode,
 * may create the parent folders, retries busy files, and for append modes seeks to the end with
 * StartAtEnd. Read and Write record their errors; Copy and CopyAll move data in chunks of
 * kCopyChunkBytes through the virtual Read and Write, so a derived class sees every chunk.
 */
#include "foundation/file/large_file.h"

#include <cstring>

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/directory.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_retry.h"
#include "foundation/file/fresh_open.h"
#include "foundation/file/path.h"

namespace Dorn::File {
namespace {

// What ParseMode yields: the platform open flags plus two facts Open needs later, whether a
// missing parent folder may be created and whether to seek to the end.
struct OpenMode {
  unsigned flags = 0;  // 0: no valid letter, the open is refused
  bool mayCreate = false;
  bool toEnd = false;
};

// The access letter is chosen by search order, not by position: any 'r' wins, then 'w', then 'a',
// so "wr" opens for reading. Only the character right after that letter can add '+', so "rb+"
// stays read-only. An 'x' anywhere counts only together with 'w'.
OpenMode ParseMode(const char* mode) {
  OpenMode parsed;
  if (mode == nullptr) return parsed;
  const char* letter = std::strchr(mode, 'r');
  unsigned access = Platform::kOpenRead;
  if (letter == nullptr) {
    letter = std::strchr(mode, 'w');
    access = Platform::kOpenWrite;
    if (letter == nullptr) letter = std::strchr(mode, 'a');
    // No access letter, as in "" or "xb", leaves flags at 0.
    if (letter == nullptr) return parsed;
    parsed.mayCreate = true;
    parsed.toEnd = *letter == 'a';
  }
  if (letter[1] == '+') access = Platform::kOpenRead | Platform::kOpenWrite;
  parsed.flags = access;
  if (parsed.mayCreate) parsed.flags |= Platform::kOpenCreate;
  // 'w' empties an existing file; 'a' keeps its bytes and reaches the end through StartAtEnd
  // instead.
  if (*letter == 'w') parsed.flags |= Platform::kOpenTruncate;
  if (*letter == 'w' && std::strchr(mode, 'x') != nullptr) parsed.flags |= Platform::kOpenExclusive;
  return parsed;
}

// An append open starts at the end; one that cannot get there holds nothing.
bool StartAtEnd(LargeFile& file) {
  uint64_t end;
  if (file.Seek(0, Platform::kSeekEnd, &end)) return true;
  // Closing leaves IsOpen false, so the caller sees the failed append open as not open at all.
  file.Close();
  return false;
}

}  // namespace

LargeFile::~LargeFile() { Close(); }

int LargeFile::OpenOnce(const Misc::Utf8String& path, unsigned flags) {
  return OpenFresh(path.GetData(), flags, &handle_);
}

bool LargeFile::Open(const Misc::Utf8String& path, const char* mode, int retryCount) {
  // Any handle already held is closed first, so reopening the same object does not keep the old
  // one.
  Close();
  OpenMode parsed = ParseMode(mode);
  int error = OpenOnce(path, parsed.flags);
  // A path without a separator has no directory part to create.
  if (error != 0 && parsed.mayCreate && HasSeparator(path)) {
    Misc::Utf8String directory = GetDirectoryWithSeparator(path);
    // A second open is made only when the parent folder was missing; if the parent exists, the
    // first error stands.
    if (!IsDirectory(directory)) {
      CreateDirectoryRecursive(directory);
      error = OpenOnce(path, parsed.flags);
    }
  }
  // The first wait happens here and the helper gets one fewer; with every try failing busy, the
  // tests expect retryCount + 1 opens in all. The tests also show that a read-only file or an I/O
  // error fails at once.
  if (error != 0 && retryCount > 0 && MayRetryOpen(path, error)) {
    WaitBeforeRetry();
    error = RetryWhileBusy(retryCount - 1, [&] { return OpenOnce(path, parsed.flags); });
  }
  if (error != 0) return false;
  return !parsed.toEnd || StartAtEnd(*this);
}

bool LargeFile::Open(const Platform::ConfinedTree& tree, const std::string& path, const char* mode,
                     int retryCount) {
  Close();
  const OpenMode parsed = ParseMode(mode);
  // A mode with no access letter is refused before any open is tried.
  if (parsed.flags == 0) return false;
  const int error =
      RetryWhileBusy(retryCount, [&] { return tree.OpenFile(path, parsed.flags, &handle_); });
  if (error != 0) return false;
  return !parsed.toEnd || StartAtEnd(*this);
}

int LargeFile::Close() {
  // The handle is marked invalid even when closing reports an error, so a second Close returns -1.
  if (!IsOpen()) return -1;
  int error = Platform::GetFileSystem().Close(handle_);
  handle_ = Platform::kInvalidFileHandle;
  return error == 0 ? 1 : 0;
}

bool LargeFile::GetSize(uint64_t* size) const {
  return size != nullptr && Platform::GetFileSystem().GetSize(handle_, size) == 0;
}

bool LargeFile::GetStatus(Platform::FileStatus* status) const {
  return IsOpen() && Platform::GetFileSystem().GetHandleStatus(handle_, status) == 0;
}

bool LargeFile::SetPermissions(uint32_t permissions) {
  return IsOpen() && Platform::GetFileSystem().SetHandlePermissions(handle_, permissions) == 0;
}

bool LargeFile::Seek(int64_t offset, int origin, uint64_t* position) {
  // Origins outside 0..2 and a null position are refused without touching the file; that is also
  // why Tell(nullptr) fails.
  if (position == nullptr || origin < Platform::kSeekBegin || origin > Platform::kSeekEnd) {
    return false;
  }
  return Platform::GetFileSystem().Seek(handle_, offset, static_cast<Platform::SeekOrigin>(origin),
                                        position) == 0;
}

bool LargeFile::Tell(uint64_t* position) { return Seek(0, Platform::kSeekCurrent, position); }

void LargeFile::AdviseSequential() {
  if (IsOpen()) Platform::GetFileSystem().AdviseSequential(handle_);
}

void LargeFile::StartWriteback(uint64_t offset, uint64_t length) {
  if (IsOpen()) Platform::GetFileSystem().StartWriteback(handle_, offset, length);
}

bool LargeFile::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (buffer == nullptr || bytesRead == nullptr) {
    Error::SetError(Dorn::Error::kNullArgument);
    return false;
  }
  size_t done = 0;
  int error = Platform::GetFileSystem().Read(handle_, buffer, count, &done);
  *bytesRead = static_cast<uint32_t>(done);
  if (error != 0) {
    Error::SetSystemError(error);
    return false;
  }
  return true;
}

bool LargeFile::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (buffer == nullptr || bytesWritten == nullptr) {
    Error::SetError(Dorn::Error::kNullArgument);
    return false;
  }
  size_t done = 0;
  int error = Platform::GetFileSystem().Write(handle_, buffer, count, &done);
  *bytesWritten = static_cast<uint32_t>(done);
  if (error != 0) {
    Error::SetSystemError(error);
    return false;
  }
  return true;
}

bool LargeFile::Copy(LargeFile& source, uint64_t count, uint64_t* bytesCopied) {
  if (bytesCopied == nullptr) return false;
  *bytesCopied = 0;
  char chunk[kCopyChunkBytes];
  while (count > 0) {
    // At most one chunk and never more than what remains: a request of 4097 reads 4096, then 1.
    uint32_t want = count < kCopyChunkBytes ? static_cast<uint32_t>(count) : kCopyChunkBytes;
    uint32_t got = 0;
    if (!source.Read(chunk, want, &got)) return false;
    // A zero read is the source's end; the copy still succeeds, short of the request, e.g. 6000 of
    // 10000.
    if (got == 0) break;
    uint32_t put = 0;
    // A short write fails the whole copy even when the platform reported no error, and then
    // nothing is recorded; bytesCopied holds only the chunks written in full before it.
    if (!Write(chunk, got, &put) || put < got) return false;
    *bytesCopied += put;
    count -= put;
  }
  return true;
}

bool LargeFile::CopyAll(LargeFile& source, uint64_t* bytesCopied) {
  if (bytesCopied == nullptr) return false;
  *bytesCopied = 0;
  char chunk[kCopyChunkBytes];
  for (;;) {
    uint32_t got = 0;
    // A failing read is a failure, not the end of the file: the copy would
    // be silently short.
    if (!source.Read(chunk, kCopyChunkBytes, &got)) return false;
    // Zero bytes read ends the copy successfully; the count runs from the source's position at the
    // call, not from its start.
    if (got == 0) return true;
    uint32_t put = 0;
    if (!Write(chunk, got, &put) || put < got) return false;
    *bytesCopied += put;
  }
}

}  // namespace Dorn::File
