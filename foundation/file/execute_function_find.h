#pragma once

#include "foundation/file/local_dir.h"

namespace Dorn::File {

// Walk action that counts the files whose full paths match a wildcard
// pattern, descending into every directory.
class ExecuteFunctionFind : public LocalDir::ExecuteFunctionInterface {
 public:
  ExecuteFunctionFind(const Misc::Utf8String& pattern, LocalDir::EntryCallback* callback)
      : pattern_(pattern), callback_(callback) {}

  bool VisitFile(const Misc::Utf8String& path, int& count) override;
  bool VisitDirectory(const Misc::Utf8String& path, int& count) override;

 private:
  bool Matches(const Misc::Utf8String& path) const;
  // False (with kFindCancelled) when the callback asks to stop.
  bool Report(const Misc::Utf8String& path, bool match, bool isDirectory);

  Misc::Utf8String pattern_;
  LocalDir::EntryCallback* callback_;
};

}  // namespace Dorn::File
