#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

uint32_t SteadyMilliseconds() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// steady_clock is CLOCK_MONOTONIC on Linux, so it is an independent reading
// of the same clock, truncated the same way.
TEST(ClockTest, TickCountReadsMonotonicMillisecondsTruncatedTo32Bits) {
  const uint32_t before = SteadyMilliseconds();
  const uint32_t tick = Platform::TickCount();
  const uint32_t after = SteadyMilliseconds();
  EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

TEST(ClockTest, SleepLastsAtLeastTheRequestedTime) {
  const uint32_t start = Platform::TickCount();
  Platform::SleepMilliseconds(30);
  EXPECT_GE(static_cast<uint32_t>(Platform::TickCount() - start), 30u);
}

}  // namespace
