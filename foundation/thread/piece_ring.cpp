/*
 * Keeps queued_ and consumed_ as ever-growing counts under one mutex: their difference is the
 * number of waiting pieces, and each count modulo kSlotCount picks a slot. The caller waits on
 * pieceConsumed_ in NextSlot and Drain, the worker waits on pieceQueued_ in RunOnce, and Consume
 * advances consumed_ or records the failure and wakes the caller.
 */
#include "foundation/thread/piece_ring.h"

#include <utility>

#include "foundation/error/error.h"

namespace Dorn::Thread {

PieceRing::PieceRing(const char* threadName, uint32_t slotSize, Consumer consume)
    : Thread(false, threadName),
      slotSize_(slotSize),
      consume_(std::move(consume)),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(kSlotCount) * slotSize)) {
  // When the thread cannot start, threaded_ stays false and Queue consumes each piece inline.
  threaded_ = Start(0);
}

PieceRing::~PieceRing() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that RunOnce's wait cannot miss it.
    stopping_ = true;
  }
  pieceQueued_.notify_one();
  Stop();
}

unsigned char* PieceRing::Slot(uint64_t index) const {
  // With 16-byte slots, index 6 lands in slot 2, at byte 32.
  return ring_.get() + index % kSlotCount * slotSize_;
}

unsigned char* PieceRing::NextSlot() {
  std::unique_lock lock(mutex_);
  // Waiting for a free slot is what keeps the memory bounded.
  pieceConsumed_.wait(lock, [this] { return queued_ - consumed_ < kSlotCount || failed_; });
  return failed_ ? nullptr : Slot(queued_);
}

bool PieceRing::Queue(uint32_t size) {
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  sizes_[queued_ % kSlotCount] = size;
  const uint64_t index = queued_++;
  if (threaded_) {
    lock.unlock();
    pieceQueued_.notify_one();
    return true;
  }
  // Unlocked first because Consume takes the mutex itself.
  lock.unlock();
  return Consume(index);
}

bool PieceRing::Drain() {
  std::unique_lock lock(mutex_);
  pieceConsumed_.wait(lock, [this] { return consumed_ == queued_ || failed_; });
  return !failed_;
}

void PieceRing::Reset() {
  std::lock_guard lock(mutex_);
  consumed_ = queued_;
  failed_ = false;
  failureCodes_.clear();
}

bool PieceRing::Consume(uint64_t index) {
  const bool ok = consume_(index, Slot(index), sizes_[index % kSlotCount]);
  std::deque<int> codes;
  // Copied before locking, on the thread whose error ring holds the codes.
  if (!ok) Error::CopyErrors(codes);
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ++consumed_;
    } else {
      failed_ = true;
      failureCodes_ = std::move(codes);
      // The pieces behind the failed one are dropped.
      consumed_ = queued_;
    }
  }
  pieceConsumed_.notify_one();
  return ok;
}

int PieceRing::RunOnce() {
  uint64_t index = 0;
  {
    std::unique_lock lock(mutex_);
    pieceQueued_.wait(lock, [this] { return (queued_ > consumed_ && !failed_) || stopping_; });
    if (stopping_) return 1;  // the owner is going: the work loop ends
    index = consumed_;
  }
  Consume(index);
  return 0;
}

}  // namespace Dorn::Thread
