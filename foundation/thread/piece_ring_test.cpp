#include "foundation/thread/piece_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/error/error.h"

namespace Dorn::Thread {
namespace {

constexpr uint32_t kSlotSize = 16;

// The bytes of piece `index`: its size and fill both follow from it, so the
// consumer can tell a piece overwritten before its turn.
uint32_t PieceSize(uint64_t index) { return 1 + index % kSlotSize; }
unsigned char PieceByte(uint64_t index) { return static_cast<unsigned char>(index * 7 + 1); }

bool Queue(PieceRing& ring, uint64_t index) {
  unsigned char* slot = ring.NextSlot();
  if (slot == nullptr) return false;
  std::fill_n(slot, PieceSize(index), PieceByte(index));
  return ring.Queue(PieceSize(index));
}

// What the consumer saw; written on the consuming thread, read after Drain.
struct Seen {
  std::vector<uint64_t> indexes;
  bool bytesRight = true;
  bool onOtherThread = true;
};

bool Check(Seen& seen, uint64_t index, const unsigned char* data, uint32_t size,
           std::thread::id caller) {
  seen.indexes.push_back(index);
  seen.bytesRight =
      seen.bytesRight && size == PieceSize(index) &&
      std::all_of(data, data + size, [&](unsigned char b) { return b == PieceByte(index); });
  seen.onOtherThread = seen.onOtherThread && std::this_thread::get_id() != caller;
  return true;
}

// Many times round the ring: every piece arrives once, in order, numbered
// from 0, with its own bytes (no slot reused before its piece was consumed),
// on the second thread.
TEST(PieceRingTest, PiecesArriveInOrderWithTheirBytes) {
  constexpr uint64_t kPieces = 5000;
  Seen seen;
  const std::thread::id caller = std::this_thread::get_id();
  PieceRing ring("piece ring test", kSlotSize,
                 [&](uint64_t index, const unsigned char* data, uint32_t size) {
                   return Check(seen, index, data, size, caller);
                 });
  ASSERT_TRUE(ring.Threaded());
  for (uint64_t i = 0; i < kPieces; ++i) ASSERT_TRUE(Queue(ring, i));
  ASSERT_TRUE(ring.Drain());
  ASSERT_EQ(seen.indexes.size(), kPieces);
  for (uint64_t i = 0; i < kPieces; ++i) ASSERT_EQ(seen.indexes[i], i);
  EXPECT_TRUE(seen.bytesRight);
  EXPECT_TRUE(seen.onOtherThread);
  EXPECT_TRUE(ring.FailureCodes().empty());
}

// A failed piece stops the ring: nothing behind it is consumed, the caller
// is refused and gets the consumer's error ring; after Reset the next pieces
// are consumed again, numbered on from the ones queued before.
TEST(PieceRingTest, FailureStopsTheRingUntilReset) {
  constexpr uint64_t kFailing = 5;
  std::vector<uint64_t> consumed;
  PieceRing ring("piece ring test", kSlotSize, [&](uint64_t index, const unsigned char*, uint32_t) {
    if (index == kFailing) {
      Error::SetError(Error::kReadFailed, 1234);
      return false;
    }
    consumed.push_back(index);
    return true;
  });
  uint64_t queued = 0;
  while (queued < 100 && Queue(ring, queued)) ++queued;
  EXPECT_LT(queued, 100u);
  EXPECT_GT(queued, kFailing);  // the failing piece itself was queued
  EXPECT_FALSE(ring.Drain());
  EXPECT_EQ(ring.NextSlot(), nullptr);
  EXPECT_EQ(ring.FailureCodes(), (std::deque<int>{1234, Error::kReadFailed}));
  EXPECT_EQ(consumed, (std::vector<uint64_t>{0, 1, 2, 3, 4}));

  ring.Reset();
  EXPECT_TRUE(ring.FailureCodes().empty());
  ASSERT_TRUE(Queue(ring, 0));
  ASSERT_TRUE(ring.Drain());
  ASSERT_EQ(consumed.size(), 6u);
  EXPECT_EQ(consumed.back(), queued);
}

// Going away with pieces queued and the consumer busy neither hangs nor
// consumes after the ring is gone.
TEST(PieceRingTest, LeavesWithPiecesQueued) {
  std::vector<uint64_t> consumed;
  {
    PieceRing ring("piece ring test", kSlotSize,
                   [&](uint64_t index, const unsigned char*, uint32_t) {
                     consumed.push_back(index);
                     return true;
                   });
    for (uint64_t i = 0; i < 3 * PieceRing::kSlotCount; ++i) ASSERT_TRUE(Queue(ring, i));
  }
  for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i);
}

}  // namespace
}  // namespace Dorn::Thread
