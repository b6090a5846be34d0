#pragma once
// Entry, "ADIR" and "DELD" paths come from the patch file and are appended to
// the install directory; these checks keep whatever they name below it.

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// False for an empty path, one holding a NUL byte, an absolute path, one that
// starts with a drive letter ("C:") and one with a ".." component; '\' counts
// as a separator.
bool IsRelativeEntryPath(const Dorn::Misc::Utf8String& path);

// False when a folder on the way from the install directory to `path` (the
// last component itself excluded) exists as a symbolic link that resolves
// outside the install directory or cannot be resolved at all. Links that stay
// inside are fine; folders that do not exist yet are created as real folders.
bool ParentsStayInside(const Dorn::Misc::Utf8String& installDirectory,
                       const Dorn::Misc::Utf8String& path);

}  // namespace Component::Patch::DiRavor
