#pragma once

#include <mutex>

namespace Dorn::Thread {

// A lock that first spins (tries again up to spinCount times) before it
// blocks: cheap when the holder is about to leave a short critical section.
class Mutex {
 public:
  explicit Mutex(unsigned spinCount);
  virtual ~Mutex() = default;

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

 private:
  std::mutex mutex_;
  unsigned spinCount_;
};

// Holds a Mutex for the lifetime of a scope.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexGuard() { mutex_.Unlock(); }

  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace Dorn::Thread
