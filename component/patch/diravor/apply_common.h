#pragma once
// What the applier's parts share: its limits and the small helpers every part
// of it uses. Not for use outside the applier.

#include <cstdint>
#include <cstring>
#include <string>

#include "component/patch/diravor/diravor_format.h"
#include "foundation/error/error.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// Target files and new files are below this size: their sizes are 32-bit.
inline constexpr uint64_t kFourGiB = 0x100000000ull;
// Tries of an open, move or delete of a file that another program holds.
inline constexpr int kFileRetries = 10;
// The temporary files are made fresh: a link planted at their names must
// not lead the writes out of the install directory.
inline constexpr const char* kTemporaryWriteMode = "wbx";

[[noreturn]] inline void ThrowNewest() { throw static_cast<int>(Dorn::Error::GetNewestError()); }

inline std::string ForLog(const Dorn::Misc::Utf8String& path) {
  std::string text;
  path.ToAnsi(text);
  return text;
}

inline bool SameDigest(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kDigestSize) == 0;
}

}  // namespace Component::Patch::DiRavor
