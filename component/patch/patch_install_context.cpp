/*
 * Derives an install-list entry's display name and version text from its path. For
 * "a\\b/c\\D77.patch", the last separator leaves "D77.patch", the last dot trims it to "D77", and
 * the version text is "77".
 */
#include "component/patch/patch_install_context.h"

namespace Component::Patch {

namespace {

// The last path component of either separator style, without its extension.
Dorn::Misc::Utf8String BaseNameWithoutExtension(const Dorn::Misc::Utf8String& path) {
  const int separator = path.FindLastOf("/\\");
  Dorn::Misc::Utf8String name = path.Substring(separator + 1);
  const int dot = name.ReverseFind(".");
  if (dot >= 0) name = name.Substring(0, dot);
  return name;
}

}  // namespace

PatchInstallContext::PatchInstallContext(const Utf8String& path, uint64_t size)
    : filePath(path), fileSize(size), displayName(BaseNameWithoutExtension(path)) {
  const std::string bytes = displayName.ToStdString();
  // The guard keeps substr(1) from throwing on an empty name.
  if (!bytes.empty()) versionText = bytes.substr(1);
}

}  // namespace Component::Patch
