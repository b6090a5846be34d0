/*
 * Copies directory entries into one destination directory. The constructor makes sure the
 * destination exists and, with overwrite, is writable. VisitFile copies a file through
 * LocalFile::CopyTo to the same name there, and VisitDirectory hands a subdirectory to
 * LocalDir::Copy with a matching target and adds its inner count.
 */
#include "foundation/file/execute_function_copy.h"

#include "foundation/file/directory.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/local_file.h"
#include "foundation/file/path.h"

namespace Dorn::File {

ExecuteFunctionCopy::ExecuteFunctionCopy(const Misc::Utf8String& destination, bool overwrite,
                                         LocalDir::CopyCallback* callback)
    : destination_(destination), overwrite_(overwrite), callback_(callback) {
  if (!EndsWithSeparator(destination_)) destination_ += "/";
  if (!IsDirectory(destination_)) {
    CreateDirectoryRecursive(destination_);
  } else if (overwrite_) {
    SetDirectoryReadOnly(destination_, false);
  }
}

bool ExecuteFunctionCopy::VisitFile(const Misc::Utf8String& path, int& count) {
  Misc::Utf8String target = destination_ + GetFileName(path);
  // Without overwrite, an existing target is skipped as a success but not counted.
  if (!overwrite_ && IsFile(target)) return true;
  LocalFile source;
  if (!source.Open(path, "rb", 0)) return false;
  bool copied = source.CopyTo(target);
  if (copied) ++count;
  // A callback answering false stops the walk even after a good copy.
  if (callback_ != nullptr && !(*callback_)(path, target, copied)) return false;
  return copied;
}

bool ExecuteFunctionCopy::VisitDirectory(const Misc::Utf8String& path, int& count) {
  int inside = 0;
  bool copied =
      LocalDir::Copy(path, destination_ + GetFileName(path), overwrite_, callback_, &inside);
  count += inside;
  return copied;
}

}  // namespace Dorn::File
