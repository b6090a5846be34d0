#include <windows.h>

#include "platform/clock.h"

namespace Platform {

uint32_t TickCount() { return GetTickCount(); }

void SleepMilliseconds(unsigned ms) { Sleep(ms); }

}  // namespace Platform
