/*
 * Sets up an Apply whose listener slots by default never cancel, accept every header and entry,
 * ignore per-entry results and go on only when the check passed, so an owner rebinds only the
 * slots it cares about. The install directory is normalised once here.
 */
#include "component/patch/apply.h"

namespace Component::Patch {
namespace {

bool NoCancel(void*) { return false; }
bool Accept(unsigned, void*) { return true; }
bool AcceptEntry(const Dorn::Misc::Utf8String&, void*) { return true; }
void IgnoreEntryDone(const Dorn::Misc::Utf8String&, bool, unsigned long long, long long, long long,
                     void*) {}
bool FollowCheck(const ApplyCheckResult& result, void*) { return result.applyResult; }

Dorn::Misc::Utf8String WithTrailingSlash(const Dorn::Misc::Utf8String& directory) {
  std::string text(directory.GetData(), directory.GetByteLength());
  // "/" would turn a missing install directory into the file system root.
  if (text.empty()) return directory;
  if (text.back() != '/' && text.back() != '\\') text += '/';
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return Dorn::Misc::Utf8String(text);
}

}  // namespace

Apply::Apply(const Utf8String& patchPath, const Utf8String& installDirectory, int ignoreMissing,
             int ignoreMismatch)
    : onCancelQuery(NoCancel),
      onPatchHeader(Accept),
      onEntryApply(AcceptEntry),
      onEntryApplied(IgnoreEntryDone),
      onEntryCheck(AcceptEntry),
      onEntryChecked(IgnoreEntryDone),
      onCheckResult(FollowCheck),
      patchPath_(patchPath),
      installDirectory_(WithTrailingSlash(installDirectory)),
      ignoreMissing_(ignoreMissing),
      ignoreMismatch_(ignoreMismatch) {}

Apply::~Apply() = default;

}  // namespace Component::Patch
