#pragma once
// One entry's target file as the reader walks the entry's chain of blocks:
// the version that the blocks seen so far would leave, and how they changed
// its size; also what the latest block header asked for, which decides how
// the entry ends.

#include <cstdint>

#include "component/patch/diravor/check_projection.h"
#include "component/patch/diravor/diravor_format.h"

namespace Component::Patch::DiRavor {

class EntryProjection {
 public:
  // Starts an entry of `blockCount` blocks on a target found as `start`.
  void Begin(uint32_t blockCount, const FileState& start);
  // Takes the next block header; true when it is the entry's last block.
  bool TakeBlock(const DeltaDataHeaderV2& header);
  bool AtLastBlock() const { return blocksSeen_ == blockCount_; }
  uint32_t BlocksSeen() const { return blocksSeen_; }

  // Whether `header` leads on from the projected version.
  bool Fits(const DeltaDataHeaderV2& header) const;
  // Whether the projected version is the latest block's new version.
  bool ReachedTarget() const;

  // The projected file takes the content whose SHA-1 is `digest`.
  void MoveTo(const uint8_t digest[kDigestSize]);
  // The projected file takes `newSize` bytes; the change is counted.
  void Resize(uint32_t newSize, ClusterSize clusterSize);
  void SetExists(bool exists) { current_.exists = exists; }
  void Resolve() { resolved_ = true; }

  const FileState& Current() const { return current_; }
  const SizeChange& Change() const { return change_; }
  bool IsResolved() const { return resolved_; }
  uint8_t Operation() const { return operation_; }
  const uint8_t* TargetDigest() const { return targetDigest_; }
  uint8_t AttributeFlags() const { return attributeFlags_; }

 private:
  uint32_t blockCount_ = 0;  // as the entry announced it
  uint32_t blocksSeen_ = 0;  // headers taken since Begin
  // Of the latest header taken since Begin; 0 and all zero before the first,
  // so that no block of an earlier entry decides this one.
  uint8_t operation_ = 0;
  uint8_t targetDigest_[kDigestSize] = {};
  // The latest non-zero attribute request among the entry's headers.
  uint8_t attributeFlags_ = 0;
  // The target as the blocks taken so far leave it.
  FileState current_;
  // The sum of the size changes of current_ since Begin.
  SizeChange change_;
  // The entry reached its newest version; once set, set until the next Begin.
  bool resolved_ = false;
};

}  // namespace Component::Patch::DiRavor
