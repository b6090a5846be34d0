#pragma once

#include "foundation/file/local_dir.h"

namespace Dorn::File {

// Walk action that deletes every file and removes every directory it meets.
class ExecuteFunctionRemove : public LocalDir::ExecuteFunctionInterface {
 public:
  // force: clear read-only files and descend into directories.
  ExecuteFunctionRemove(bool force, LocalDir::EntryCallback* callback)
      : force_(force), callback_(callback) {}

  // The first entry that cannot be removed stops the walk.
  bool VisitFile(const Misc::Utf8String& path, int& count) override;
  bool VisitDirectory(const Misc::Utf8String& path, int& count) override;

 private:
  bool Report(const Misc::Utf8String& path, bool result, bool isDirectory);

  bool force_;
  LocalDir::EntryCallback* callback_;
};

}  // namespace Dorn::File
