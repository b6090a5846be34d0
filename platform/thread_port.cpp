/*
 * Hands out thread ids from one process-wide counter. A created thread's id is taken by its
 * creator into the start block, and Run installs it before the entry runs, so creator and thread
 * agree. Any other thread gets an id lazily on its first CurrentThreadId call.
 */
#include <atomic>

#include "platform/thread_port.h"
#include "platform/thread_start.h"

namespace Platform {
namespace {

std::atomic<uint32_t> nextThreadId{1};
thread_local uint32_t currentThreadId = 0;

uint32_t AllocateThreadId() {
  // Relaxed order is enough: only uniqueness of the fetched values matters.
  uint32_t id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
  while (id == 0) {  // 0 means "no thread"; skip it after a wrap
    id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
  }
  return id;
}

}  // namespace

uint32_t CurrentThreadId() {
  if (currentThreadId == 0) currentThreadId = AllocateThreadId();
  return currentThreadId;
}

namespace ThreadStart {

Block* New(ThreadEntry entry, void* arg) { return new Block{entry, arg, AllocateThreadId()}; }

void Run(void* block) {
  // Copies the block before deleting it, because the entry may run for the thread's whole life.
  const Block start = *static_cast<Block*>(block);
  delete static_cast<Block*>(block);
  currentThreadId = start.id;
  start.entry(start.arg);
}

}  // namespace ThreadStart
}  // namespace Platform
