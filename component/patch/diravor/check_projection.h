#pragma once
// What one pass over a patch would change, counted as the reader goes: the
// totals that the check reports, kept in the very record it reports, and the
// state in which the check pass found each target file, so that the apply
// pass takes it from there instead of reading the file again.

#include <cstdint>
#include <map>

#include "component/patch/apply_check_result.h"
#include "component/patch/diravor/diravor_format.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// A target file as the applier sees it.
struct FileState {
  uint32_t size = 0;  // bytes; larger files are refused
  bool exists = false;
  uint8_t digest[kDigestSize] = {};  // SHA-1 of the content; all zero for a file found missing
};

// How a file's size changed: in bytes, and in whole clusters of the volume.
struct SizeChange {
  int64_t fileSize = 0;
  int64_t diskSize = 0;
};

// The unit the install volume allocates files in, which disk sizes count in.
class ClusterSize {
 public:
  ClusterSize() = default;
  // More than 0.
  explicit ClusterSize(uint32_t bytes) : bytes_(bytes) {}

  uint32_t Bytes() const { return bytes_; }
  // `bytes` rounded up to whole clusters.
  uint64_t Ceil(uint64_t bytes) const { return (bytes + bytes_ - 1) / bytes_ * bytes_; }
  // What a file going from `oldSize` to `newSize` bytes changes.
  SizeChange Change(uint32_t oldSize, uint32_t newSize) const;

 private:
  // 0 only before a run has taken the volume's, when nothing is counted.
  uint32_t bytes_ = 0;
};

class CheckProjection {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  // Taken once per run, before the first pass.
  void SetClusterSize(ClusterSize clusterSize) { clusterSize_ = clusterSize; }
  ClusterSize Clusters() const { return clusterSize_; }

  // Every pass counts afresh from its file header on.
  void ResetTotals();
  // An entry that reached its newest version through its blocks.
  void CountEntry(const SizeChange& change);
  // A cluster taken (positive) or freed (negative) on the volume.
  void CountDiskChange(int64_t change);
  void CountCreatedDirectory() { ++totals_.numCreateDirectories; }
  void CountRemovedDirectory() { ++totals_.numRemoveDirectories; }
  // The room that the two temporary files of the block need at one time.
  void CountBlock(const DeltaDataHeaderV2& header);

  // Ends a check pass whose reading gave `read`: the maximum disk size grows
  // by the largest block requirement, and the patch fits when the volume has
  // that much free. The record stays as it is until the next pass begins.
  const ApplyCheckResult& Conclude(bool read, int64_t freeSpace);

  // The first state recorded for a path stays: a path named twice is judged
  // by the file as it was before the patch.
  void Remember(const Utf8String& path, const FileState& state);
  // Null when the check pass did not see the path.
  const FileState* Find(const Utf8String& path) const;
  void ForgetFiles() { files_.clear(); }

 private:
  ClusterSize clusterSize_;
  // The counts and totals of the pass, in the record the check reports.
  // totalIncrementalMaxDiskSize is the highest totalIncrementalDiskSize of
  // the pass (at least 0) until Conclude adds the largest block requirement;
  // applyResult and requiredDiskSize are set by Conclude alone.
  ApplyCheckResult totals_;
  // Over the block headers of the pass so far: the largest cluster-rounded
  // newSize plus cluster-rounded dataSize, in bytes.
  int64_t largestBlockRequirement_ = 0;
  // Target states by entry path: filled by the check pass of mode 1, read by
  // the apply pass that follows it, emptied when the run ends.
  std::map<Utf8String, FileState> files_;
};

}  // namespace Component::Patch::DiRavor
