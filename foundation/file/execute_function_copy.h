#pragma once

#include "foundation/file/local_dir.h"

namespace Dorn::File {

// Walk action that copies every file into a destination directory and
// every directory into a subdirectory of it.
class ExecuteFunctionCopy : public LocalDir::ExecuteFunctionInterface {
 public:
  // Creates the destination when it is missing; with overwrite, an existing
  // destination loses its read-only attribute.
  ExecuteFunctionCopy(const Misc::Utf8String& destination, bool overwrite,
                      LocalDir::CopyCallback* callback);

  bool VisitFile(const Misc::Utf8String& path, int& count) override;
  bool VisitDirectory(const Misc::Utf8String& path, int& count) override;

 private:
  Misc::Utf8String destination_;  // always ends in a separator
  bool overwrite_;
  LocalDir::CopyCallback* callback_;
};

}  // namespace Dorn::File
