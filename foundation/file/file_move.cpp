#include "foundation/file/file_move.h"

#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_error_codes.h"
#include "foundation/file/file_retry.h"
#include "platform/file_system.h"

namespace Dorn::File {
namespace {

// Runs `operation` (0 or an errno value) in rounds as described in the
// header; `path` is the file whose read-only attribute force clears.
template <typename Operation>
bool RunRounds(const Misc::Utf8String& path, bool force, int retries, bool missingIsFinal,
               Operation operation) {
  for (;;) {
    int error = operation();
    if (error == 0) return true;
    if (missingIsFinal && !IsFile(path)) {
      Error::SetError(kErrorNoSuchFile);
      return false;
    }
    if (force) {
      SetFileReadOnly(path, false);
      error = operation();
      if (error == 0) return true;
    }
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
    Error::SetError(kErrorNoSuchFile);
    return false;
  }
  return RunRounds(source, force, retries, false, [&] {
    return (Platform::GetFileSystem().*rename)(source.GetData(), destination.GetData());
  });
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

bool MoveFile(const Misc::Utf8String& source, const Misc::Utf8String& destination, bool force,
              int retries) {
  return Move(source, destination, force, retries, &Platform::FileSystem::RenameNoReplace);
}

}  // namespace Dorn::File
