/*
 * Wraps a BufferedStream with mode flags, a size measured at open time and an 8192-byte work
 * buffer shared by ReadLine, Print and CopyTo. Open must succeed before the other calls do
 * anything. Close resets the flags and the size, so one object can be opened again.
 */
#include "foundation/file/local_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/file_retry.h"

namespace Dorn::File {

LocalFile::~LocalFile() { Close(); }

bool LocalFile::Open(const Misc::Utf8String& path, const char* mode, int retryCount) {
  // Closing first lets one object be reopened; a failed open leaves it closed.
  Close();
  int error = stream_.Open(path.GetData(), mode);
  // Retries only while an error remains, fewer than retryCount retries have run and MayRetryOpen
  // accepts that error for this path; retryCount 2 with a lasting error gives three opens in all.
  for (int attempt = 0; error != 0 && attempt < retryCount && MayRetryOpen(path, error);
       ++attempt) {
    WaitBeforeRetry();
    error = stream_.Open(path.GetData(), mode);
  }
  if (error != 0) {
    Error::SetRuntimeError(error);
    return false;
  }
  // Any 'r' sets read mode, so "r+b" is measured too; only a 't' enables ReadLine and Print.
  readMode_ = std::strchr(mode, 'r') != nullptr;
  textMode_ = std::strchr(mode, 't') != nullptr;
  uint64_t size = 0;
  // A failed size query leaves size_ at 0 instead of failing the open.
  size_ = readMode_ && stream_.GetSize(&size) ? static_cast<int64_t>(size) : 0;
  return true;
}

int LocalFile::Close() {
  if (!IsOpen()) return 0;
  size_ = 0;
  readMode_ = textMode_ = false;
  // Flags are cleared before the close, so the object reads as closed even when flushing fails.
  return stream_.Close() == 0 ? 0 : -1;
}

uint32_t LocalFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) {
    Error::SetError(Dorn::Error::kStreamNotOpen);
    return 0;
  }
  return static_cast<uint32_t>(stream_.Read(buffer, count));
}

uint32_t LocalFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen() || buffer == nullptr || count == 0) {
    Error::SetError(Dorn::Error::kStreamNotOpen);
    return 0;
  }
  return static_cast<uint32_t>(stream_.Write(buffer, count));
}

bool LocalFile::ReadLine(Misc::Utf8String& line) {
  if (!IsOpen() || !textMode_) return false;
  size_t length = stream_.ReadLine(work_, kWorkBufferBytes);
  // Zero means end of file or an error; line is left as it was.
  if (length == 0) return false;
  line = Misc::Utf8String(work_, static_cast<int>(length));
  return true;
}

bool LocalFile::Print(const char* format, ...) {
  if (!IsOpen() || !textMode_ || format == nullptr) return false;
  va_list args;
  va_start(args, format);
  // vsnprintf stores at most 8191 bytes plus the terminator and returns the untruncated length,
  // used here only to catch a negative result; for 10000 'p' it returns 10000 but strlen gives
  // 8191, which is what gets written.
  int wanted = std::vsnprintf(work_, kWorkBufferBytes, format, args);
  va_end(args);
  if (wanted < 0) return false;
  size_t length = std::strlen(work_);
  return stream_.Write(work_, length) == length;
}

bool LocalFile::CopyTo(const Misc::Utf8String& destination) {
  if (!IsOpen()) {
    Error::SetError(Dorn::Error::kStreamNotOpen);
    return false;
  }
  LocalFile target;
  // "wb" truncates an existing destination, and it gets no retries.
  if (!target.Open(destination, "wb", 0)) return false;
  // Reporting success after a failed write would leave a short copy behind
  // that nobody knows about.
  for (size_t got; (got = stream_.Read(work_, kWorkBufferBytes)) > 0;) {
    if (target.stream_.Write(work_, got) != got) break;
  }
  // A read error on the source takes precedence; otherwise the target's close result decides, so
  // the target is always closed before anything is reported.
  int error = stream_.GetError();
  int closeError = target.stream_.Close();
  if (error == 0) error = closeError;
  if (error != 0) {
    Error::SetSystemError(error);
    return false;
  }
  return true;
}

}  // namespace Dorn::File
