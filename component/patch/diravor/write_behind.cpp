#include "component/patch/diravor/write_behind.h"

#include <algorithm>
#include <cstring>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

WriteBehind::WriteBehind(TemporaryFileWriter& writer)
    : Thread(false, "write behind"),
      writer_(writer),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(kSlotCount) * kPieceSize)) {
  behind_ = Start(0);
}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pieceQueued_.notify_one();
  Stop();
}

unsigned char* WriteBehind::Slot(uint64_t piece) const {
  return ring_.get() + piece % kSlotCount * kPieceSize;
}

void WriteBehind::Begin(Dorn::File::LargeFile* file, TemporaryFileWriter::Contents contents) {
  Drain();
  std::lock_guard lock(mutex_);
  writer_.Begin(file, contents);
  // Whatever a failure left queued belongs to the file before.
  filled_ = 0;
  written_ = queued_;
  failed_ = false;
  failureCodes_.clear();
}

bool WriteBehind::Write(const void* data, uint32_t length) {
  if (!behind_) return writer_.Write(data, length);
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const uint32_t take = std::min(length, kPieceSize - filled_);
    std::memcpy(Slot(queued_) + filled_, bytes, take);
    filled_ += take;
    bytes += take;
    length -= take;
    if (filled_ == kPieceSize && !Submit()) return false;
  }
  std::lock_guard lock(mutex_);
  if (failed_) Dorn::Error::RestoreErrors(failureCodes_);
  return !failed_;
}

bool WriteBehind::Submit() {
  std::unique_lock lock(mutex_);
  sizes_[queued_ % kSlotCount] = filled_;
  ++queued_;
  filled_ = 0;
  pieceQueued_.notify_one();
  pieceWritten_.wait(lock, [this] { return queued_ - written_ < kSlotCount || failed_; });
  if (failed_) Dorn::Error::RestoreErrors(failureCodes_);
  return !failed_;
}

bool WriteBehind::Drain() {
  if (!behind_) return true;
  if (filled_ > 0) Submit();
  std::unique_lock lock(mutex_);
  pieceWritten_.wait(lock, [this] { return written_ == queued_ || failed_; });
  if (failed_) Dorn::Error::RestoreErrors(failureCodes_);
  return !failed_;
}

bool WriteBehind::Finish(uint8_t* digest) {
  // The writing side is idle now: the writer is the caller's again.
  return Drain() && writer_.Finish(digest);
}

int WriteBehind::RunOnce() {
  uint64_t piece = 0;
  {
    std::unique_lock lock(mutex_);
    pieceQueued_.wait(lock, [this] { return (queued_ > written_ && !failed_) || stopping_; });
    if (stopping_) return 1;  // the owner is going: the work loop ends
    piece = written_;
  }
  const bool ok = writer_.Write(Slot(piece), sizes_[piece % kSlotCount]);
  std::deque<int> codes;
  if (!ok) Dorn::Error::CopyErrors(codes);
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ++written_;
    } else {
      failed_ = true;
      failureCodes_ = std::move(codes);
      // The pieces behind the failed one are dropped.
      written_ = queued_;
    }
  }
  pieceWritten_.notify_one();
  return 0;
}

}  // namespace Component::Patch::DiRavor
