/*
 * Follows one entry's target through its chain of blocks. Begin resets the per-entry state on the
 * file as found, and TakeBlock records each header's operation, new digest and attributes. The
 * caller compares digests with Fits and ReachedTarget, while MoveTo and Resize advance the
 * projected file.
 */
#include "component/patch/diravor/entry_projection.h"

#include <cstring>

namespace Component::Patch::DiRavor {

void EntryProjection::Begin(uint32_t blockCount, const FileState& start) {
  blockCount_ = blockCount;
  blocksSeen_ = 0;
  operation_ = 0;
  std::memset(targetDigest_, 0, kDigestSize);
  attributeFlags_ = 0;
  current_ = start;
  change_ = SizeChange{};
  resolved_ = false;
}

bool EntryProjection::TakeBlock(const DeltaDataHeaderV2& header) {
  ++blocksSeen_;
  operation_ = header.operation;
  std::memcpy(targetDigest_, header.newDigest, kDigestSize);
  // A zero byte asks for nothing, so an earlier block's request stands.
  if (header.attributes != 0) attributeFlags_ = header.attributes;
  return AtLastBlock();
}

bool EntryProjection::Fits(const DeltaDataHeaderV2& header) const {
  return std::memcmp(header.oldDigest, current_.digest, kDigestSize) == 0;
}

bool EntryProjection::ReachedTarget() const {
  return std::memcmp(current_.digest, targetDigest_, kDigestSize) == 0;
}

void EntryProjection::MoveTo(const uint8_t digest[kDigestSize]) {
  std::memcpy(current_.digest, digest, kDigestSize);
}

void EntryProjection::Resize(uint32_t newSize, ClusterSize clusterSize) {
  // Measured against the old size, so current_.size changes only afterwards.
  const SizeChange change = clusterSize.Change(current_.size, newSize);
  change_.fileSize += change.fileSize;
  change_.diskSize += change.diskSize;
  current_.size = newSize;
}

}  // namespace Component::Patch::DiRavor
