#include "component/patch/diravor/segment_hasher.h"

#include <cstring>

namespace Component::Patch::DiRavor {

SegmentHasher::SegmentHasher(Dorn::Crypt::SecretMac& mac, SignatureScanner& scanner)
    : Thread(false, "segment hasher"),
      mac_(mac),
      scanner_(scanner),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(kSlotCount) *
                                                            DiRavorFile::kReadAheadSize)) {
  behind_ = Start(0);
}

SegmentHasher::~SegmentHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  segmentQueued_.notify_one();
  Stop();
}

unsigned char* SegmentHasher::Slot(uint64_t segment) const {
  return ring_.get() + segment % kSlotCount * DiRavorFile::kReadAheadSize;
}

bool SegmentHasher::Add(const unsigned char* data, uint32_t size) {
  if (!behind_) {
    std::memcpy(Slot(queued_), data, size);
    sizes_[queued_ % kSlotCount] = size;
    if (!failed_ && !Hash(queued_)) failed_ = true;
    ++queued_;
    return !failed_;
  }
  std::unique_lock lock(mutex_);
  // Waiting for a free slot is what keeps the memory bounded.
  segmentHashed_.wait(lock, [this] { return queued_ - hashed_ < kSlotCount || failed_; });
  if (failed_) return false;
  lock.unlock();
  // The slot is the caller's until queued_ counts it.
  std::memcpy(Slot(queued_), data, size);
  lock.lock();
  sizes_[queued_ % kSlotCount] = size;
  ++queued_;
  lock.unlock();
  segmentQueued_.notify_one();
  return true;
}

bool SegmentHasher::Finish(std::vector<Tag>* tags) {
  if (behind_) {
    std::unique_lock lock(mutex_);
    segmentHashed_.wait(lock, [this] { return hashed_ == queued_ || failed_; });
  }
  // The hashing side is idle now (or stopped at a failure): its state is the caller's.
  std::lock_guard lock(mutex_);
  *tags = std::move(tags_);
  tags_.clear();
  return !failed_;
}

bool SegmentHasher::Hash(uint64_t segment) {
  Tag tag;
  const uint32_t size = sizes_[segment % kSlotCount];
  if (!mac_.Compute(segment, Slot(segment), size, &tag)) return false;
  tags_.push_back(tag);
  return scanner_.OnSegment(segment * DiRavorFile::kReadAheadSize, Slot(segment), size);
}

int SegmentHasher::RunOnce() {
  uint64_t segment = 0;
  {
    std::unique_lock lock(mutex_);
    segmentQueued_.wait(lock, [this] { return (queued_ > hashed_ && !failed_) || stopping_; });
    if (stopping_) return 1;  // the owner is going: the work loop ends
    segment = hashed_;
  }
  const bool ok = Hash(segment);
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ++hashed_;
    } else {
      failed_ = true;
    }
  }
  segmentHashed_.notify_one();
  return 0;
}

}  // namespace Component::Patch::DiRavor
