/*
 * Spins on try_lock up to spinCount_ times before blocking in lock; a count of zero blocks at
 * once.
 */
#include "foundation/thread/mutex.h"

namespace Dorn::Thread {

Mutex::Mutex(unsigned spinCount) : spinCount_(spinCount) {}

void Mutex::Lock() {
  for (unsigned spin = 0; spin < spinCount_; ++spin) {
    if (mutex_.try_lock()) return;
  }
  mutex_.lock();
}

void Mutex::Unlock() { mutex_.unlock(); }

}  // namespace Dorn::Thread
