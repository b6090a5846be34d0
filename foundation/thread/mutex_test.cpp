#include "foundation/thread/mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Several threads do unprotected read-modify-write steps on one counter
// under the lock; a lock that lets two in at once loses increments (and the
// thread sanitizer build reports the race).
TEST(MutexTest, GuardedIncrementsFromManyThreadsAreNotLost) {
  for (const unsigned spinCount : {0u, 5u, 4000u}) {
    Dorn::Thread::Mutex mutex(spinCount);
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          Dorn::Thread::MutexGuard guard(mutex);
          const long seen = counter;
          counter = seen + 1;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(counter, 4 * 20000) << "spin count " << spinCount;
  }
}

}  // namespace
