#pragma once

#include <cstdint>
#include <string>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch {

// One patch of the install list, as the dialog loaded it.
struct PatchInstallContext {
  using Utf8String = Dorn::Misc::Utf8String;

  // displayName: the file name of path without its extension;
  // versionText: displayName without its first byte.
  PatchInstallContext(const Utf8String& path, uint64_t size);

  Utf8String filePath;
  uint64_t fileSize;
  std::string versionText;
  Utf8String displayName;
};

}  // namespace Component::Patch
