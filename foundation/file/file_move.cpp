/*
 * Carries out the deletes and moves declared in the header. A shared round loop runs one file
 * system call, may clear read-only and repeat it, and waits between rounds while the error is
 * retryable. Both moves check the source first and differ only in the rename member they hand the
 * loop. The durable move puts the plain replacing move between a flush of the source's data and a
 * flush of the destination's folder, in that order, and stops the chain at the first failure.
 */
#include "foundation/file/file_move.h"

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_retry.h"
#include "foundation/file/path.h"
#include "platform/file_system.h"

namespace Dorn::File {
namespace {

// Runs `operation` (0 or an errno value) in rounds as described in the
// header; `path` is the file whose read-only attribute force clears.
template <typename Operation>
bool RunRounds(const Misc::Utf8String& path, bool force, int retries, bool missingIsFinal,
               Operation operation) {
  // Example: retries 3 and a file that stays busy give four rounds and three waits; with force
  // each round calls the operation twice, eight calls in all.
  for (;;) {
    int error = operation();
    if (error == 0) return true;
    // Only the delete asks this: a target that is gone or is a directory ends at once with
    // kNoSuchFile, before force or any wait.
    if (missingIsFinal && !IsFile(path)) {
      Error::SetError(Dorn::Error::kNoSuchFile);
      return false;
    }
    if (force) {
      SetFileReadOnly(path, false);
      error = operation();
      if (error == 0) return true;
    }
    // When force ran, the error judged here is the one from the forced attempt.
    if (retries <= 0 || !Platform::IsRetryableError(error)) {
      Error::SetSystemError(error);
      return false;
    }
    --retries;
    WaitBeforeRetry();
  }
}

template <typename Rename>
bool Move(const Misc::Utf8String& source, const Misc::Utf8String& destination, bool force,
          int retries, Rename rename) {
  if (!IsFile(source)) {
    Error::SetError(Dorn::Error::kNoSuchFile);
    return false;
  }
  return RunRounds(source, force, retries, false, [&] {
    return (Platform::GetFileSystem().*rename)(source.GetData(), destination.GetData());
  });
}

// Turns an errno result into the bool return, recording the error when it fails.
bool Succeeded(int error) {
  if (error == 0) return true;
  Error::SetSystemError(error);
  return false;
}

bool FlushFile(const Misc::Utf8String& path) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  Platform::FileHandle handle;
  int error = fs.Open(path.GetData(), Platform::kOpenRead, &handle);
  if (error != 0) return Succeeded(error);
  error = fs.Sync(handle);
  // Close runs even after a failed sync so the handle is released; the sync error wins over the
  // close error.
  const int closeError = fs.Close(handle);
  return Succeeded(error != 0 ? error : closeError);
}

bool FlushFolderOf(const Misc::Utf8String& path) {
  Misc::Utf8String folder = HasSeparator(path) ? GetDirectory(path) : Misc::Utf8String(".");
  // An empty directory part falls back to the root folder.
  if (folder.GetByteLength() == 0) folder = "/";
  const int error = Platform::GetFileSystem().SyncDirectory(folder.GetData());
  // Some file systems cannot flush a folder at all; their renames are as
  // durable as they get.
  return Succeeded(error == Platform::kErrorInvalid ? 0 : error);
}

}  // namespace

bool DeleteFile(const Misc::Utf8String& path, bool force, int retries) {
  return RunRounds(path, force, retries, true,
                   [&] { return Platform::GetFileSystem().Unlink(path.GetData()); });
}

bool MoveFileReplace(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                     bool force, int retries) {
  return Move(source, destination, force, retries, &Platform::FileSystem::Rename);
}

bool MoveFileReplaceDurable(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                            bool force, int retries) {
  // Checked here as well so that a missing source records kNoSuchFile instead of the errno of the
  // failing open inside FlushFile.
  if (!IsFile(source)) {
    Error::SetError(Dorn::Error::kNoSuchFile);
    return false;
  }
  return FlushFile(source) && MoveFileReplace(source, destination, force, retries) &&
         FlushFolderOf(destination);
}

bool FlushVolume(const Misc::Utf8String& path) {
  return Succeeded(Platform::GetFileSystem().SyncVolume(path.GetData()));
}

bool MoveFile(const Misc::Utf8String& source, const Misc::Utf8String& destination, bool force,
              int retries) {
  return Move(source, destination, force, retries, &Platform::FileSystem::RenameNoReplace);
}

}  // namespace Dorn::File
