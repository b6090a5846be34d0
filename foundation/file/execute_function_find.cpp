/*
 * Counts the files whose full paths match the wildcard, reporting every file and directory to the
 * callback. VisitDirectory reports the directory first, then recurses through LocalDir::Find with
 * the same pattern and callback and adds the inner count.
 */
#include "foundation/file/execute_function_find.h"

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/wildcard.h"

namespace Dorn::File {

bool ExecuteFunctionFind::Matches(const Misc::Utf8String& path) const {
  // An empty pattern matches nothing, so every entry is reported as unmatched.
  return !pattern_.IsEmpty() && MatchWildcard(pattern_.GetData(), path.GetData());
}

bool ExecuteFunctionFind::Report(const Misc::Utf8String& path, bool match, bool isDirectory) {
  if (callback_ != nullptr && !(*callback_)(path, match, isDirectory)) {
    Error::AddError(Dorn::Error::kFindCancelled);
    return false;
  }
  return true;
}

bool ExecuteFunctionFind::VisitFile(const Misc::Utf8String& path, int& count) {
  bool match = Matches(path);
  if (match) ++count;
  return Report(path, match, false);
}

bool ExecuteFunctionFind::VisitDirectory(const Misc::Utf8String& path, int& count) {
  if (!Report(path, Matches(path), true)) return false;
  int inside = 0;
  bool found = LocalDir::Find(path, pattern_, callback_, &inside);
  count += inside;
  return found;
}

}  // namespace Dorn::File
