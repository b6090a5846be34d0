#pragma once
// The check pass's share of a signature's cost, taken on a second thread:
// each segment the reader is shown is copied into a small ring, and the other
// core feeds it to the signature's SHA-256 and takes its secret tag while the
// reader goes on parsing and hashing the install's files. At most kSlotCount
// segments wait, so the memory is the ring whatever the patch's size. When no
// second thread can be started, the work is done on the caller's.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/patch_signature.h"
#include "foundation/crypt/ed25519.h"
#include "foundation/thread/thread.h"

namespace Component::Patch::DiRavor {

class SegmentHasher final : private Dorn::Thread::Thread {
 public:
  static constexpr uint32_t kSlotCount = 4;
  using Tag = Dorn::Crypt::SecretMac::Tag;

  // `mac` and `scanner` must outlive the hasher; they belong to its thread
  // from construction until Finish returns.
  SegmentHasher(Dorn::Crypt::SecretMac& mac, SignatureScanner& scanner);
  // Waits for the second thread to leave; segments not yet hashed are
  // dropped (the check pass is failing anyway).
  ~SegmentHasher() override;

  // Queues a copy of the next segment: the segments of one file from its
  // start, in order, each non-empty and at most DiRavorFile::kReadAheadSize
  // bytes. False once a tag could not be computed.
  bool Add(const unsigned char* data, uint32_t size);
  // Waits until every queued segment is hashed. Then the scanner has seen
  // them all, and `tags` holds one tag per segment, in file order, the tag of
  // segment i computed with number i. False when a tag could not be computed.
  bool Finish(std::vector<Tag>* tags);

 private:
  int RunOnce() override;
  unsigned char* Slot(uint64_t segment) const;
  // Tags segment `segment` (in its slot) and feeds it to the scanner; the
  // thread that does it owns the slot, the mac, the scanner and tags_.
  bool Hash(uint64_t segment);

  Dorn::Crypt::SecretMac& mac_;
  SignatureScanner& scanner_;
  const std::unique_ptr<unsigned char[]> ring_;
  bool behind_ = false;  // the second thread runs
  std::vector<Tag> tags_;

  // Shared by the two threads. The caller writes queued_ and the sizes of
  // the slots it fills; the hashing side writes hashed_ and failed_. A slot
  // belongs to the caller until queued_ counts it and again once hashed_ does.
  std::mutex mutex_;
  std::condition_variable segmentQueued_;  // queued_ or stopping_ changed
  std::condition_variable segmentHashed_;  // hashed_ or failed_ changed
  uint32_t sizes_[kSlotCount] = {};
  uint64_t queued_ = 0;
  uint64_t hashed_ = 0;
  bool failed_ = false;
  bool stopping_ = false;
};

}  // namespace Component::Patch::DiRavor
