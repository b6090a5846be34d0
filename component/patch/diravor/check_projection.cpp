/*
 * Keeps the running totals that a pass over a patch reports, and the state in which each target
 * file was found. Entry and directory changes add to byte and cluster totals while the peak disk
 * use is tracked; block headers raise the largest temporary requirement. Conclude adds that
 * requirement to the peak and compares the sum with free space. ResetTotals starts each pass.
 */
#include "component/patch/diravor/check_projection.h"

#include <algorithm>

namespace Component::Patch::DiRavor {

SizeChange ClusterSize::Change(uint32_t oldSize, uint32_t newSize) const {
  // With 4096-byte clusters, 5000 to 9000 bytes gives 4000 bytes and 12288 - 8192 = 4096 on disk.
  return {static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize),
          static_cast<int64_t>(Ceil(newSize)) - static_cast<int64_t>(Ceil(oldSize))};
}

void CheckProjection::ResetTotals() {
  totals_ = ApplyCheckResult{};
  largestBlockRequirement_ = 0;
}

void CheckProjection::CountEntry(const SizeChange& change) {
  ++totals_.numApplyEntryFiles;
  totals_.totalIncrementalFileSize += change.fileSize;
  CountDiskChange(change.diskSize);
}

void CheckProjection::CountDiskChange(int64_t change) {
  totals_.totalIncrementalDiskSize += change;
  totals_.totalIncrementalMaxDiskSize =
      std::max(totals_.totalIncrementalMaxDiskSize, totals_.totalIncrementalDiskSize);
}

void CheckProjection::CountBlock(const DeltaDataHeaderV2& header) {
  const int64_t requirement =
      static_cast<int64_t>(clusterSize_.Ceil(header.newSize) + clusterSize_.Ceil(header.dataSize));
  largestBlockRequirement_ = std::max(largestBlockRequirement_, requirement);
}

const ApplyCheckResult& CheckProjection::Conclude(bool read, int64_t freeSpace) {
  // For example, a peak of 8192 plus a block needing 12288 asks for 20480 bytes free.
  totals_.totalIncrementalMaxDiskSize += largestBlockRequirement_;
  const bool fits = totals_.totalIncrementalMaxDiskSize <= freeSpace;
  totals_.applyResult = read && fits;
  // A failed read reports no required size, only a read that did not fit does.
  totals_.requiredDiskSize = read && !fits ? totals_.totalIncrementalMaxDiskSize : 0;
  return totals_;
}

void CheckProjection::Remember(const Utf8String& path, const FileState& state) {
  // emplace leaves an existing key untouched, which keeps the first state.
  files_.emplace(path, state);
}

const FileState* CheckProjection::Find(const Utf8String& path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace Component::Patch::DiRavor
