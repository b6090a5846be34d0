#include <windows.h>

#include "platform/clock.h"

namespace Platform {

uint32_t TickCount() { return GetTickCount(); }

// Sleep may wake a little before the tick count has moved on by `ms` (the two
// clocks step differently): sleep again for what is left.
void SleepMilliseconds(unsigned ms) {
  const DWORD start = GetTickCount();
  for (DWORD elapsed = 0; elapsed < ms; elapsed = GetTickCount() - start) Sleep(ms - elapsed);
}

}  // namespace Platform
