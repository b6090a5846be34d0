#include "component/patch/diravor/segment_checker.h"

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

SegmentChecker::SegmentChecker(DiRavorFile& file, Dorn::Crypt::SecretMac& mac,
                               const std::vector<Tag>& tags)
    : Thread(false, "segment checker"),
      file_(file),
      mac_(mac),
      tags_(tags),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(kSlotCount) *
                                                            DiRavorFile::kReadAheadSize)) {
  threaded_ = Start(0);
}

// The thread may be reading into the ring, or waiting for a slot: it is
// woken and must be gone before the file closes.
SegmentChecker::~SegmentChecker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slotFreed_.notify_one();
  Stop();
}

unsigned char* SegmentChecker::Slot(uint64_t segment) const {
  return ring_.get() + segment % kSlotCount * DiRavorFile::kReadAheadSize;
}

bool SegmentChecker::Next(const unsigned char** data, uint32_t* size) {
  bool readHere = false;
  {
    std::lock_guard lock(mutex_);
    released_ = taken_;
    readHere = !threaded_ && read_ == taken_ && !ended_;
  }
  if (threaded_) slotFreed_.notify_one();
  if (readHere) ReadSegment();
  std::unique_lock lock(mutex_);
  segmentRead_.wait(lock, [this] { return read_ > taken_ || ended_; });
  if (read_ == taken_) {
    // Nothing follows a short segment; a failure is told each time it is met.
    *data = nullptr;
    *size = 0;
    if (failureCodes_.empty()) return true;
    Dorn::Error::RestoreErrors(failureCodes_);
    return false;
  }
  *data = Slot(taken_);
  *size = sizes_[taken_ % kSlotCount];
  // The empty segment at the end stays the next one.
  if (*size > 0) ++taken_;
  return true;
}

int SegmentChecker::RunOnce() {
  {
    std::unique_lock lock(mutex_);
    slotFreed_.wait(lock, [this] { return read_ - released_ < kSlotCount || stopping_; });
    if (stopping_) return 1;  // the owner is going: the work loop ends
  }
  return ReadSegment() ? 0 : 1;
}

bool SegmentChecker::ReadSegment() {
  const uint64_t segment = read_;
  unsigned char* const slot = Slot(segment);
  uint32_t size = 0;
  const bool ok = file_.ReadSegment(slot, &size) && Matches(segment, slot, size);
  std::deque<int> codes;
  if (!ok) {
    Dorn::Error::CopyErrors(codes);
    // A read that failed without a reason would look like the end.
    if (codes.empty()) codes.push_back(Dorn::Error::kReadFailed);
  }
  const bool more = ok && size == DiRavorFile::kReadAheadSize;
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      sizes_[segment % kSlotCount] = size;
      ++read_;
    } else {
      failureCodes_ = std::move(codes);
    }
    ended_ = !more;
  }
  segmentRead_.notify_one();
  return more;
}

bool SegmentChecker::Matches(uint64_t segment, const unsigned char* data, uint32_t size) {
  // The end of the file must be where the checked patch ended, and a patch
  // that grew since the check has segments no tag stands for.
  if (size == 0 ? segment == tags_.size() : segment < tags_.size()) {
    Tag tag;
    if (size == 0 || (mac_.Compute(segment, data, size, &tag) && tag == tags_[segment])) {
      return true;
    }
  }
  Dorn::Error::SetError(Dorn::Error::kPatchChanged);
  return false;
}

}  // namespace Component::Patch::DiRavor
