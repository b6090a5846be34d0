#pragma once
// Hands pieces of bytes to a second thread, in the caller's order: the caller
// fills a slot of a small ring and queues it, and the second thread consumes
// the queued slots one by one while the caller fills the next. At most
// kSlotCount pieces wait, so the memory is the ring whatever the stream's
// size. When no second thread can be started, each piece is consumed on the
// caller's thread as it is queued.
//
// A piece whose consumer fails stops the ring: the pieces queued behind it
// are dropped and nothing more is consumed until Reset. The consuming
// thread's error ring at the failure is kept for the caller.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/thread/thread.h"

namespace Dorn::Thread {

class PieceRing final : private Thread {
 public:
  // Consumes piece number `index` (counted from 0 since construction):
  // `size` bytes at `data`. False when it failed. Runs on the second thread,
  // or on the caller's when there is none.
  using Consumer = std::function<bool(uint64_t index, const unsigned char* data, uint32_t size)>;

  static constexpr uint32_t kSlotCount = 4;

  // Starts the second thread, named `threadName`. The consumer and whatever
  // it touches must outlive the ring: an owner declares the ring as its last
  // member, so that the thread ends before the rest of the owner goes.
  PieceRing(const char* threadName, uint32_t slotSize, Consumer consume);
  // Waits for the second thread to leave; pieces not yet consumed are
  // dropped.
  ~PieceRing() override;

  // Whether a second thread consumes the pieces.
  bool Threaded() const { return threaded_; }
  uint32_t SlotSize() const { return slotSize_; }

  // The slot the caller fills next, once the second thread is done with it;
  // the same slot until it is queued. Null once a piece failed.
  unsigned char* NextSlot();
  // Queues the slot NextSlot gave, holding `size` bytes (1 to SlotSize()).
  // False once a piece failed, this one or an earlier one.
  bool Queue(uint32_t size);
  // Waits until every queued piece is consumed. False when one failed; the
  // second thread is idle either way.
  bool Drain();
  // After Drain: forgets a failure and its error ring, so that the next
  // pieces are consumed again.
  void Reset();
  // The consuming thread's error ring when a piece failed (empty otherwise).
  // Read after Drain.
  const std::deque<int>& FailureCodes() const { return failureCodes_; }

 private:
  int RunOnce() override;
  unsigned char* Slot(uint64_t index) const;
  // Consumes piece `index` and records the outcome; on the second thread,
  // or the caller's when there is none. The mutex must not be held.
  bool Consume(uint64_t index);

  const uint32_t slotSize_;
  const Consumer consume_;
  const std::unique_ptr<unsigned char[]> ring_;
  bool threaded_ = false;

  // Shared by the two threads. The caller writes queued_ and the sizes of
  // the slots it fills; the consuming side writes consumed_, failed_ and
  // failureCodes_. A slot belongs to the caller until queued_ counts it and
  // again once consumed_ does.
  std::mutex mutex_;
  std::condition_variable pieceQueued_;    // queued_ or stopping_ changed
  std::condition_variable pieceConsumed_;  // consumed_ or failed_ changed
  uint32_t sizes_[kSlotCount] = {};
  uint64_t queued_ = 0;
  uint64_t consumed_ = 0;
  bool failed_ = false;
  std::deque<int> failureCodes_;
  bool stopping_ = false;
};

}  // namespace Dorn::Thread
