#include "component/patch/diravor/sha1_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/crypt/oracle_test_support.h"

namespace Component::Patch::DiRavor::Sha1Engine {
namespace {

TEST(Sha1EngineTest, FastestAvailableRoutineIsActive) {
  const Function fast = Get(Kind::kShaExtensions);
  EXPECT_EQ(Active(), fast ? fast : Get(Kind::kPortable));
}

// From random hash words and over runs of 0 to 40 random blocks, every
// routine this CPU runs ends in the portable routine's hash words.
TEST(Sha1EngineTest, RoutinesAgreeOnRandomBlocks) {
  const Function fast = Get(Kind::kShaExtensions);
  if (!fast) GTEST_SKIP() << "this CPU has no SHA instructions";
  std::mt19937 rng(3);
  for (size_t count = 0; count <= 40; ++count) {
    const auto blocks = Dorn::Crypt::Testing::RandomBytes(rng, 64 * count + 1);
    uint32_t expected[5], actual[5];
    for (int i = 0; i < 5; ++i) expected[i] = actual[i] = uint32_t(rng());
    Get(Kind::kPortable)(expected, blocks.data() + 1, count);  // +1: an unaligned start
    fast(actual, blocks.data() + 1, count);
    EXPECT_EQ(std::vector<uint32_t>(actual, actual + 5),
              std::vector<uint32_t>(expected, expected + 5))
        << count << " blocks";
  }
}

}  // namespace
}  // namespace Component::Patch::DiRavor::Sha1Engine
