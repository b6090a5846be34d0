#pragma once
// Outcome of an applier's check pass over one patch, handed to the owner
// before anything is written.

#include <cstdint>

namespace Component::Patch {

struct ApplyCheckResult {
  bool applyResult = false;
  uint32_t numApplyEntryFiles = 0;
  uint32_t numCreateDirectories = 0;
  uint32_t numRemoveDirectories = 0;
  int64_t totalIncrementalFileSize = 0;
  int64_t totalIncrementalDiskSize = 0;
  int64_t totalIncrementalMaxDiskSize = 0;
  // The disk space the patch needs when the volume has less free; else 0.
  int64_t requiredDiskSize = 0;
};

}  // namespace Component::Patch
