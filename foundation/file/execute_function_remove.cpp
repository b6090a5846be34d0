/*
 * Deletes files with DeleteFile and whole directories with LocalDir::RemoveDirectory, passing each
 * result through Report.
 */
#include "foundation/file/execute_function_remove.h"

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/file_move.h"

namespace Dorn::File {

bool ExecuteFunctionRemove::Report(const Misc::Utf8String& path, bool result, bool isDirectory) {
  if (callback_ != nullptr && !(*callback_)(path, result, isDirectory)) {
    Error::AddError(Dorn::Error::kRemoveCancelled);
    return false;
  }
  // Without a callback, or when it agrees, the removal's own result decides whether the walk goes
  // on.
  return result;
}

bool ExecuteFunctionRemove::VisitFile(const Misc::Utf8String& path, int& count) {
  bool removed = DeleteFile(path, force_, 0);
  if (removed) ++count;
  return Report(path, removed, false);
}

bool ExecuteFunctionRemove::VisitDirectory(const Misc::Utf8String& path, int& count) {
  int inside = 0;
  bool removed = LocalDir::RemoveDirectory(path, force_, callback_, &inside);
  count += inside;
  // A directory is reported after its contents, which RemoveDirectory has already walked.
  return Report(path, removed, true);
}

}  // namespace Dorn::File
