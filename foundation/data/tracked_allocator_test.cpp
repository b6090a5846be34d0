/*
 * Tests the pooled allocator on private instances: size-class choice and header contents, heap
 * fallback when a class runs out, and distinctness of reused and fresh blocks. It also covers pool
 * release and rebuild, per-category byte counters, null and impossible requests, and concurrent
 * use. The last test uses the process-wide instance, where other code may hold allocations, so it
 * compares against counts taken at its start.
 */
#include "foundation/data/tracked_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace Dorn::Data {
namespace {

using Allocator = TrackedPoolAllocator;

TEST(TrackedPoolAllocatorTest, PicksFirstClassStrictlyLargerThanRequest) {
  struct Case {
    size_t size;
    int expectedClass;
  };
  // Each boundary is checked on both sides: a request equal to a block size moves up one class, so
  // 64 gives class 2, and 2048, above every class, goes to the heap.
  const Case cases[] = {
      {0, 1},   {1, 1},   {63, 1},   {64, 2},   {127, 2},  {128, 3},  {255, 3},  {256, 4},
      {511, 4}, {512, 5}, {1023, 5}, {1024, 6}, {2047, 6}, {2048, 0}, {5000, 0},
  };
  Allocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = allocator.Alloc(c.size, 11);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Allocator::BlockClass(p), c.expectedClass);
    // Pool blocks record their class's block size and heap blocks the request itself, so 5000
    // records 5000.
    const uint32_t recorded = c.expectedClass == 0 ? static_cast<uint32_t>(c.size)
                                                   : Allocator::kBlockSizes[c.expectedClass - 1];
    EXPECT_EQ(Allocator::BlockSize(p), recorded);
    std::memset(p, 0xA5, c.size);  // the whole request is usable
    // Each Free brings the live count to zero, so the pools are released and rebuilt for every
    // case.
    allocator.Free(p, c.size, 11);
  }
  EXPECT_EQ(allocator.LiveAllocations(), 0);
}

TEST(TrackedPoolAllocatorTest, ExhaustedClassFallsBackToHeapNotToLargerClass) {
  Allocator allocator;
  std::vector<void*> blocks;
  // Uses up all 12768 class-1 blocks with 1-byte requests.
  for (uint32_t i = 0; i < Allocator::kBlockCounts[0]; ++i) {
    blocks.push_back(allocator.Alloc(1, 0));
    ASSERT_EQ(Allocator::BlockClass(blocks.back()), 1);
  }
  EXPECT_EQ(allocator.FreeBlocks(1), 0u);
  EXPECT_EQ(allocator.FreeBlocks(2), Allocator::kBlockCounts[1]);

  // With class 1 used up, the next 1-byte request goes to the heap while class 2 keeps all 1024
  // blocks; a 64-byte request still gets class 2.
  void* overflow = allocator.Alloc(1, 0);
  EXPECT_EQ(Allocator::BlockClass(overflow), 0);
  EXPECT_EQ(allocator.FreeBlocks(2), Allocator::kBlockCounts[1]);
  void* larger = allocator.Alloc(64, 0);
  EXPECT_EQ(Allocator::BlockClass(larger), 2);

  allocator.Free(overflow, 1, 0);
  allocator.Free(larger, 64, 0);
  allocator.Free(blocks.back(), 1, 0);
  blocks.pop_back();
  // A returned block is handed out again before the heap is used.
  void* reused = allocator.Alloc(1, 0);
  EXPECT_EQ(Allocator::BlockClass(reused), 1);
  blocks.push_back(reused);

  for (void* p : blocks) allocator.Free(p, 1, 0);
  EXPECT_EQ(allocator.LiveAllocations(), 0);
  // Freeing every block, the heap ones included, drops live to zero and releases the pools.
  EXPECT_FALSE(allocator.PoolsCreated());
}

// Returned blocks and blocks never handed out yet are served side by side:
// every live block is a block of its own until the class runs out.
TEST(TrackedPoolAllocatorTest, ReturnedAndUnusedBlocksServeDistinctLiveBlocks) {
  Allocator allocator;
  // Class 6 holds 32 blocks of 2048 bytes, and 1500 is above 1024, so every request lands there.
  constexpr uint32_t kCount = Allocator::kBlockCounts[5];
  constexpr size_t kSize = 1500;  // class 6
  std::vector<unsigned char*> live;
  auto take = [&] {
    auto* p = static_cast<unsigned char*>(allocator.Alloc(kSize, 0));
    EXPECT_EQ(Allocator::BlockClass(p), 6);
    live.push_back(p);
  };
  // Takes 16 carved blocks and frees the 8 at even positions, then takes until FreeBlocks reaches
  // zero: 8 come back from the free stack and 16 are newly carved, giving 32 live.
  for (uint32_t i = 0; i < kCount / 2; ++i) take();
  EXPECT_EQ(allocator.FreeBlocks(6), kCount - kCount / 2);
  for (size_t i = 0; i < live.size(); i += 2) allocator.Free(live[i], kSize, 0);
  std::erase_if(live, [&, i = size_t{0}](unsigned char*) mutable { return i++ % 2 == 0; });
  while (allocator.FreeBlocks(6) > 0) take();
  ASSERT_EQ(live.size(), kCount);

  // Each block gets its own byte value, so two live blocks sharing memory would show a foreign
  // byte in the check below.
  for (size_t i = 0; i < live.size(); ++i) std::memset(live[i], static_cast<int>(i + 1), kSize);
  for (size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Allocator::BlockClass(live[i]), 6);
    EXPECT_EQ(Allocator::BlockSize(live[i]), Allocator::kBlockSizes[5]);
    for (size_t b = 0; b < kSize; ++b) ASSERT_EQ(live[i][b], static_cast<unsigned char>(i + 1));
  }
  // The class is exhausted, so this request falls to the heap.
  void* heap = allocator.Alloc(kSize, 0);
  EXPECT_EQ(Allocator::BlockClass(heap), 0);
  allocator.Free(heap, kSize, 0);
  for (unsigned char* p : live) allocator.Free(p, kSize, 0);
  EXPECT_FALSE(allocator.PoolsCreated());
}

TEST(TrackedPoolAllocatorTest, PoolsAreReleasedWithLastBlockAndRebuilt) {
  Allocator allocator;
  EXPECT_FALSE(allocator.PoolsCreated());
  // Runs twice so the last Free hits once a class-1 block and once a heap block; both must release
  // the pools.
  for (size_t lastSize : {size_t{10}, size_t{4096}}) {  // pool block or heap block freed last
    SCOPED_TRACE(lastSize);
    // 300 bytes lands in class 4 (256 < 300 < 512), which then has one fewer free block.
    void* a = allocator.Alloc(300, 0);
    void* b = allocator.Alloc(lastSize, 0);
    EXPECT_TRUE(allocator.PoolsCreated());
    EXPECT_EQ(allocator.FreeBlocks(4), Allocator::kBlockCounts[3] - 1);
    EXPECT_EQ(allocator.LiveAllocations(), 2);
    allocator.Free(a, 300, 0);
    EXPECT_TRUE(allocator.PoolsCreated());
    allocator.Free(b, lastSize, 0);
    EXPECT_FALSE(allocator.PoolsCreated());
    EXPECT_EQ(allocator.LiveAllocations(), 0);
    // With the pools released, FreeBlocks reports 0 rather than the class's block count.
    EXPECT_EQ(allocator.FreeBlocks(4), 0u);
  }
}

TEST(TrackedPoolAllocatorTest, CountsBytesPerCategoryWithOutOfRangeInLast) {
  Allocator allocator;
  struct Case {
    size_t size;
    int category;
    int counter;
  };
  // Categories 150, 100 and -4 all fall outside 0 to 99 and share counter 99: 10 + 5 + 3 = 18.
  const Case cases[] = {{100, 11, 11}, {30, 12, 12}, {7, 0, 0},
                        {10, 150, 99}, {5, 100, 99}, {3, -4, 99}};
  std::vector<void*> blocks;
  for (const Case& c : cases) blocks.push_back(allocator.Alloc(c.size, c.category));
  EXPECT_EQ(allocator.CategoryBytes(11), 100);
  EXPECT_EQ(allocator.CategoryBytes(12), 30);
  EXPECT_EQ(allocator.CategoryBytes(0), 7);
  EXPECT_EQ(allocator.CategoryBytes(99), 18);
  for (size_t i = 0; i < blocks.size(); ++i)
    allocator.Free(blocks[i], cases[i].size, cases[i].category);
  // Free maps categories the same way, so every counter returns to zero.
  for (const Case& c : cases) EXPECT_EQ(allocator.CategoryBytes(c.counter), 0);
}

TEST(TrackedPoolAllocatorTest, NullFreeIsIgnoredAndImpossibleSizeFails) {
  Allocator allocator;
  void* keep = allocator.Alloc(8, 0);
  allocator.Free(nullptr, 8, 0);
  EXPECT_EQ(allocator.LiveAllocations(), 1);

  // SIZE_MAX - 3 is the smallest size whose header addition wraps to 0; both requests fail, undo
  // their byte count and leave live at 1.
  EXPECT_EQ(allocator.Alloc(SIZE_MAX, 3), nullptr);
  EXPECT_EQ(allocator.Alloc(SIZE_MAX - 3, 3), nullptr);
  EXPECT_EQ(allocator.LiveAllocations(), 1);
  EXPECT_EQ(allocator.CategoryBytes(3), 0);
  allocator.Free(keep, 8, 0);
  EXPECT_FALSE(allocator.PoolsCreated());
}

TEST(TrackedPoolAllocatorTest, ThreadsShareTheAllocatorSafely) {
  Allocator allocator;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> corrupt(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&allocator, &corrupt, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Sizes run from 0 to 2999, so the rounds hit every pool class and the heap; each thread
        // uses its own category, so its counter must return to zero.
        const size_t size = static_cast<size_t>((r * 97 + t * 13) % 3000);
        auto* p = static_cast<unsigned char*>(allocator.Alloc(size, t));
        // A block handed to two threads at once would show foreign bytes in the check that
        // follows.
        std::memset(p, t + 1, size);
        for (size_t i = 0; i < size; ++i) corrupt[t] += p[i] != t + 1;
        allocator.Free(p, size, t);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(corrupt[t], 0);
    EXPECT_EQ(allocator.CategoryBytes(t), 0);
  }
  EXPECT_EQ(allocator.LiveAllocations(), 0);
  // The final Free of the last thread brings live to zero and releases the pools.
  EXPECT_FALSE(allocator.PoolsCreated());
}

TEST(TrackedAllocTest, ProcessWideInstanceServesPoolsAndHeap) {
  const int32_t live = TrackedLiveAllocations();
  const int32_t bytes = TrackedCategoryBytes(11);
  void* pooled = TrackedAlloc(64, 11);
  void* heap = TrackedAlloc(2048, 11);
  EXPECT_EQ(TrackedPoolAllocator::BlockClass(pooled), 2);
  EXPECT_EQ(TrackedPoolAllocator::BlockClass(heap), 0);
  EXPECT_TRUE(TrackedPoolsCreated());
  EXPECT_EQ(TrackedLiveAllocations(), live + 2);
  EXPECT_EQ(TrackedCategoryBytes(11), bytes + 64 + 2048);
  TrackedFree(pooled, 64, 11);
  TrackedFree(heap, 2048, 11);
  EXPECT_EQ(TrackedLiveAllocations(), live);
  EXPECT_EQ(TrackedCategoryBytes(11), bytes);
  // Pools remain only if other code in the process still holds allocations.
  EXPECT_EQ(TrackedPoolsCreated(), live != 0);
}

}  // namespace
}  // namespace Dorn::Data
