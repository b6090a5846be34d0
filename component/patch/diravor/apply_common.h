#pragma once
// What the applier's parts share: its limits and the small helpers every part
// of it uses. Not for use outside the applier.

#include <cstdint>
#include <cstring>
#include <string>

#include "component/patch/diravor/diravor_format.h"
#include "foundation/error/error.h"
#include "foundation/file/file_retry.h"
#include "platform/confined_tree.h"

namespace Component::Patch::DiRavor {

// Target files and new files are below this size: their sizes are 32-bit.
inline constexpr uint64_t kFourGiB = 0x100000000ull;
// Tries of an open, move or delete of a file that another program holds.
inline constexpr int kFileRetries = 10;
// The temporary files are made fresh: a link planted at their names must
// not lead the writes out of the install directory.
inline constexpr const char* kTemporaryWriteMode = "wbx";

[[noreturn]] inline void ThrowNewest() { throw static_cast<int>(Dorn::Error::GetNewestError()); }

inline bool SameDigest(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kDigestSize) == 0;
}

// A change below the install, tried again while another program holds the
// file for a moment; false with the reason recorded when it fails.
template <typename Change>
bool ChangeBelowInstall(Change change, int retries = kFileRetries) {
  const int error = Dorn::File::RetryWhileBusy(retries, change);
  if (error != 0) Dorn::Error::SetSystemError(error);
  return error == 0;
}

// Removes the name itself (a link too, never its target).
inline bool DeleteBelowInstall(const Platform::ConfinedTree& tree, const std::string& path) {
  return ChangeBelowInstall([&] { return tree.Unlink(path); });
}

// Moves one name onto another, replacing what is there.
inline bool RenameBelowInstall(const Platform::ConfinedTree& tree, const std::string& from,
                               const std::string& to, int retries = kFileRetries) {
  return ChangeBelowInstall([&] { return tree.Rename(from, to, true); }, retries);
}

}  // namespace Component::Patch::DiRavor
