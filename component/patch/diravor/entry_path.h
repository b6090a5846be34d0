#pragma once
// Entry, "ADIR" and "DELD" paths come from the patch file and are appended to
// the install directory; these checks keep whatever they name below it.

#include <cstddef>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// The longest path and the longest name the file systems take (Linux's
// PATH_MAX less its NUL, NAME_MAX); the applier's temporary files add up to
// kTemporarySuffixBytes (".tmp2") to a name.
inline constexpr size_t kMaxEntryPathBytes = 4095;
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr size_t kTemporarySuffixBytes = 5;

// False for an empty path, one holding a NUL byte, an absolute path, one that
// starts with a drive letter ("C:"), one with an empty (a doubled or trailing
// separator), "." or ".." component, one that is not well-formed UTF-8
// (overlong forms included), and one longer than the limits above; '\'
// counts as a separator. The check runs on the very bytes later given to the
// system, so no conversion can turn an accepted path into another.
bool IsRelativeEntryPath(const Dorn::Misc::Utf8String& path);

}  // namespace Component::Patch::DiRavor
