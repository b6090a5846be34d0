#include "foundation/data/ring_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ring = Dorn::Data::RingMemory<int, 0, 32>;

// Collects visited values; counts only odd ones to show the result is the
// number of visits that returned true.
class Collect : public Ring::EachFuncBase {
 public:
  bool Visit(int* item, void* context) override {
    static_cast<std::vector<int>*>(context)->push_back(*item);
    return *item % 2 != 0;
  }
};

std::vector<int> Visit(Ring& ring, bool newestFirst, int* counted = nullptr) {
  std::vector<int> seen;
  Collect collect;
  const int n = ring.Each(collect, &seen, newestFirst);
  if (counted != nullptr) *counted = n;
  return seen;
}

std::vector<int> Range(int from, int to) {  // inclusive, either direction
  std::vector<int> values;
  for (int v = from;; v += from <= to ? 1 : -1) {
    values.push_back(v);
    if (v == to) break;
  }
  return values;
}

TEST(RingMemoryTest, EmptyRingGivesTheEmptyValue) {
  Ring ring;
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_EQ(ring.Pop(), 0);
  EXPECT_EQ(ring.Last(), 0);
  EXPECT_FALSE(ring.Contains(0));
  EXPECT_TRUE(Visit(ring, false).empty());
  EXPECT_EQ(ring.Count(), 0);  // popping an empty ring does not move it
}

// Pushes 1..n for several n around and past the capacity, starting from
// several slots, so the wrap between slot 32 and 0 is crossed everywhere.
TEST(RingMemoryTest, KeepsTheLastThirtyTwoAcrossWraps) {
  for (int offset : {0, 1, 20, 32}) {
    for (int n : {1, 31, 32, 33, 34, 70}) {
      Ring ring;  // overfill, then drain: empty with both indices at offset
      for (int i = 0; i < 32 + offset; ++i) ring.Push(-1);
      while (!ring.IsEmpty()) ring.Pop();
      for (int v = 1; v <= n; ++v) ring.Push(v);
      const int kept = n < 32 ? n : 32;
      const int oldest = n - kept + 1;
      SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n);
      EXPECT_EQ(ring.Count(), kept);
      EXPECT_EQ(ring.Last(), n);
      EXPECT_EQ(ring.Contains(oldest), true);
      EXPECT_EQ(ring.Contains(oldest - 1), false);
      EXPECT_EQ(Visit(ring, false), Range(oldest, n));
      EXPECT_EQ(Visit(ring, true), Range(n, oldest));
      for (int v = n; v >= oldest; --v) EXPECT_EQ(ring.Pop(), v);
      EXPECT_EQ(ring.Pop(), 0);
      EXPECT_TRUE(ring.IsEmpty());
    }
  }
}

TEST(RingMemoryTest, EachCountsOnlyTrueVisits) {
  Ring ring;
  for (int v = 1; v <= 6; ++v) ring.Push(v);
  int counted = 0;
  Visit(ring, true, &counted);
  EXPECT_EQ(counted, 3);
}

TEST(RingMemoryTest, PopThenPushReusesTheSlot) {
  Ring ring;
  ring.Push(7);
  ring.Push(8);
  EXPECT_EQ(ring.Pop(), 8);
  ring.Push(9);
  EXPECT_EQ(Visit(ring, false), (std::vector<int>{7, 9}));
}

TEST(RingMemoryTest, EmptyValueIsATemplateArgument) {
  Dorn::Data::RingMemory<int, -1, 4> ring;
  EXPECT_EQ(ring.Pop(), -1);
  EXPECT_EQ(ring.Last(), -1);
  for (int v = 1; v <= 5; ++v) ring.Push(v);
  EXPECT_EQ(ring.Count(), 4);
  EXPECT_FALSE(ring.Contains(1));
}

}  // namespace
