#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds of the monotonic clock, truncated to 32 bits: wraps about
// every 49.7 days, so callers compare differences, never absolute values.
uint32_t TickCount();

void SleepMilliseconds(unsigned ms);

}  // namespace Platform
