/*
 * Checks that ThreadMemory gives every thread its own item, returns the same item on repeated
 * calls, and keeps earlier items at fixed addresses while its table grows.
 */
#include "foundation/data/thread_memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Table = Dorn::Data::ThreadMemory<Dorn::Data::RingMemory<int, 0, 32>>;

TEST(ThreadMemoryTest, EachThreadGetsItsOwnStableRing) {
  Table table;
  auto& mine = table.Get();
  mine.Push(1);
  EXPECT_EQ(&table.Get(), &mine);

  // More threads than the reserved room: the table grows while this
  // thread's ring must stay where it is.
  constexpr int kThreads = 24;
  // Each thread writes only its own slot of these vectors, and join makes those writes visible to
  // the checks.
  std::vector<void*> rings(kThreads);
  std::vector<int> counts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& ring = table.Get();
      for (int v = 0; v <= t; ++v) ring.Push(100 + v);
      rings[t] = &ring;
      // Calling Get again must find the ring already made, so the count equals the t + 1 pushes.
      counts[t] = table.Get().Count();
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(&table.Get(), &mine);
  EXPECT_EQ(mine.Count(), 1);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(counts[t], t + 1);
    EXPECT_NE(rings[t], static_cast<void*>(&mine));
    for (int u = 0; u < t; ++u) EXPECT_NE(rings[t], rings[u]);
  }
}

}  // namespace
