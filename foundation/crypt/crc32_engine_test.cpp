/*
 * Checks which CRC-32 routine is active, and that the carry-less multiply routine, where this CPU
 * has one, gives the same results as the slicing-by-8 table routine, which serves as the
 * reference.
 */
#include "foundation/crypt/crc32_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/crypt/oracle_test_support.h"

namespace Dorn::Crypt::Crc32Engine {
namespace {

using Testing::RandomBytes;

TEST(Crc32EngineTest, FastestAvailableRoutineIsActive) {
  const Function fast = Get(Kind::kCarrylessMultiply);
  // With a carry-less routine available it must be the active one; otherwise Get returns null and
  // the table routine must be active.
  EXPECT_EQ(Active(), fast ? fast : Get(Kind::kSlicingBy8));
}

// Every routine this CPU runs gives the table routine's result for every
// length up to a few strides, at every alignment, from any running value.
TEST(Crc32EngineTest, RoutinesAgreeOnLengthsAlignmentsAndStartValues) {
  const Function reference = Get(Kind::kSlicingBy8);
  const Function fast = Get(Kind::kCarrylessMultiply);
  if (!fast) GTEST_SKIP() << "this CPU has no carry-less multiply";
  std::mt19937 rng(77);
  // Sixteen spare bytes let every offset from 0 to 15 still read 400 bytes.
  const auto data = RandomBytes(rng, 400 + 16);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length <= 400; ++length) {
      // Every third length starts from 0 and the rest from a random running value, so continuing a
      // CRC is covered too.
      const uint32_t start = length % 3 == 0 ? 0 : uint32_t(rng());
      ASSERT_EQ(fast(start, data.data() + offset, length),
                reference(start, data.data() + offset, length))
          << "offset " << offset << " length " << length << " start " << start;
    }
  }
}

TEST(Crc32EngineTest, RoutinesAgreeOnALargeBuffer) {
  const Function fast = Get(Kind::kCarrylessMultiply);
  if (!fast) GTEST_SKIP() << "this CPU has no carry-less multiply";
  std::mt19937 rng(5);
  const auto data = RandomBytes(rng, (1 << 20) + 13);
  EXPECT_EQ(fast(0, data.data(), data.size()), Get(Kind::kSlicingBy8)(0, data.data(), data.size()));
}

}  // namespace
}  // namespace Dorn::Crypt::Crc32Engine
