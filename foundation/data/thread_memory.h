#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/data/ring_memory.h"
#include "foundation/thread/mutex.h"
#include "platform/thread_port.h"

namespace Dorn::Data {

// One Item per thread, created on first use and kept until the table dies.
// Items live in their own allocations, so the table may grow while other
// threads keep using their items without the lock.
template <typename Item>
class ThreadMemory {
 public:
  ThreadMemory() : mutex_(5) { entries_.reserve(10); }
  virtual ~ThreadMemory() = default;

  ThreadMemory(const ThreadMemory&) = delete;
  ThreadMemory& operator=(const ThreadMemory&) = delete;

  // The calling thread's item; only that thread may touch it.
  Item& Get() {
    const uint32_t id = Platform::CurrentThreadId();
    Dorn::Thread::MutexGuard guard(mutex_);
    for (const auto& entry : entries_) {
      if (entry->threadId == id) return entry->item;
    }
    entries_.push_back(std::make_unique<Entry>(id));
    return entries_.back()->item;
  }

 private:
  struct Entry {
    explicit Entry(uint32_t id) : threadId(id) {}
    uint32_t threadId;
    Item item;
  };

  Dorn::Thread::Mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// Built once in thread_memory.cpp: the per-thread error rings use it.
extern template class ThreadMemory<RingMemory<int, 0, 32>>;

}  // namespace Dorn::Data
