#pragma once
// The check pass's share of a signature's cost, taken on a second thread:
// each segment the reader is shown is copied into a small ring, and the other
// core feeds it to the signature's SHA-256 and takes its secret tag while the
// reader goes on parsing and hashing the install's files. At most kSlotCount
// segments wait, so the memory is the ring whatever the patch's size. When no
// second thread can be started, the work is done on the caller's.

#include <cstdint>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/patch_signature.h"
#include "foundation/crypt/ed25519.h"
#include "foundation/thread/piece_ring.h"

namespace Component::Patch::DiRavor {

class SegmentHasher final {
 public:
  static constexpr uint32_t kSlotCount = Dorn::Thread::PieceRing::kSlotCount;
  using Tag = Dorn::Crypt::SecretMac::Tag;

  // `mac` and `scanner` must outlive the hasher; they belong to its thread
  // from construction until Finish returns.
  SegmentHasher(Dorn::Crypt::SecretMac& mac, SignatureScanner& scanner);
  // Waits for the second thread to leave; segments not yet hashed are
  // dropped (the check pass is failing anyway).
  ~SegmentHasher() = default;
  SegmentHasher(const SegmentHasher&) = delete;
  SegmentHasher& operator=(const SegmentHasher&) = delete;

  // Queues a copy of the next segment: the segments of one file from its
  // start, in order, each non-empty and at most DiRavorFile::kReadAheadSize
  // bytes. False once a tag could not be computed.
  bool Add(const unsigned char* data, uint32_t size);
  // Waits until every queued segment is hashed. Then the scanner has seen
  // them all, and `tags` holds one tag per segment, in file order, the tag of
  // segment i computed with number i. False when a tag could not be computed.
  bool Finish(std::vector<Tag>* tags);

 private:
  // Tags segment `segment` and feeds it to the scanner; the thread that
  // does it owns the mac, the scanner and tags_.
  bool Hash(uint64_t segment, const unsigned char* data, uint32_t size);

  Dorn::Crypt::SecretMac& mac_;
  SignatureScanner& scanner_;
  std::vector<Tag> tags_;
  // Last, so that its thread ends before the members it uses go.
  Dorn::Thread::PieceRing ring_;
};

}  // namespace Component::Patch::DiRavor
