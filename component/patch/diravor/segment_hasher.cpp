/*
 * Add copies each segment into a free slot of ring_, and the ring calls Hash with the segment's
 * number; Hash tags it with the mac, appends the tag to tags_ and feeds the bytes to the scanner.
 * Finish drains the ring before it moves tags_ out, so the caller never reads tags_ while Hash may
 * still append to it.
 */
#include "component/patch/diravor/segment_hasher.h"

#include <cstring>

namespace Component::Patch::DiRavor {

SegmentHasher::SegmentHasher(Dorn::Crypt::SecretMac& mac, SignatureScanner& scanner)
    : mac_(mac),
      scanner_(scanner),
      ring_("segment hasher", DiRavorFile::kReadAheadSize,
            [this](uint64_t segment, const unsigned char* data, uint32_t size) {
              return Hash(segment, data, size);
            }) {}

bool SegmentHasher::Add(const unsigned char* data, uint32_t size) {
  unsigned char* slot = ring_.NextSlot();
  if (slot == nullptr) return false;
  std::memcpy(slot, data, size);
  return ring_.Queue(size);
}

bool SegmentHasher::Finish(std::vector<Tag>* tags) {
  const bool hashed = ring_.Drain();
  // The hashing side is idle now (or stopped at a failure): its state is the caller's.
  *tags = std::move(tags_);
  tags_.clear();
  return hashed;
}

bool SegmentHasher::Hash(uint64_t segment, const unsigned char* data, uint32_t size) {
  Tag tag;
  if (!mac_.Compute(segment, data, size, &tag)) return false;
  tags_.push_back(tag);
  // The scanner is given the segment's byte offset, segment * kReadAheadSize: segment 2 starts at
  // 2 * kReadAheadSize.
  return scanner_.OnSegment(segment * DiRavorFile::kReadAheadSize, data, size);
}

}  // namespace Component::Patch::DiRavor
