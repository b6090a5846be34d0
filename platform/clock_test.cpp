#include "platform/clock.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#endif

namespace {

// An independent reading of the clock TickCount reads, truncated the same way:
// on Linux steady_clock is CLOCK_MONOTONIC; on Windows the 64-bit tick count.
uint32_t SteadyMilliseconds() {
#ifdef _WIN32
  return static_cast<uint32_t>(GetTickCount64());
#else
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
#endif
}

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
