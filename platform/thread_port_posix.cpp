/*
 * Implements the thread layer over pthreads. CreateThread hands a start block to Trampoline, which
 * passes it to ThreadStart::Run to install the id and call the entry. YieldThread tells whether a
 * switch happened by comparing this thread's involuntary switch count before and after
 * sched_yield. The affinity calls change only the calling thread.
 */
#include "platform/thread_port.h"
#include "platform/thread_start.h"

#include <limits.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Platform {
namespace {

void* Trampoline(void* block) {
  ThreadStart::Run(block);
  return nullptr;
}

// Example with 4096-byte pages: 1048577 rounds to 257 pages, 1052672 bytes; requests below
// PTHREAD_STACK_MIN are raised to it first.
size_t UsableStackSize(uint32_t requested) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = requested < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : requested;
  return (size + page - 1) / page * page;
}

// sched_yield does not say whether it switched; a switch away from a
// runnable thread counts as involuntary, so the counter tells.
long InvoluntarySwitches() {
  rusage usage{};
  // RUSAGE_THREAD counts only the calling thread's switches.
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

bool SetAffinity(const cpu_set_t& set) {
  return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

}  // namespace

bool CreateThread(ThreadHandle& handle, uint32_t& id, uint32_t stackSize, ThreadEntry entry,
                  void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = stackSize == 0 || pthread_attr_setstacksize(&attr, UsableStackSize(stackSize)) == 0;
  // The id is read before pthread_create, because once the thread starts it owns the block and
  // frees it in Run. On failure no thread exists, so the creator deletes the block.
  ThreadStart::Block* start = ThreadStart::New(entry, arg);
  const uint32_t newId = start->id;
  pthread_t thread{};
  ok = ok && pthread_create(&thread, &attr, Trampoline, start) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete start;
    return false;
  }
  handle.thread = thread;
  handle.open = true;
  id = newId;
  return true;
}

bool JoinThread(ThreadHandle& handle) {
  if (!handle.open || pthread_join(handle.thread, nullptr) != 0) return false;
  // Resetting clears open, so a second join of the same handle fails instead of joining twice.
  handle = ThreadHandle{};
  return true;
}

void SetCurrentThreadName(const char* name) {
  char cut[kThreadNameLimit + 1] = {};
  // Copies at most kThreadNameLimit bytes into a zero-filled buffer, so the name is always
  // terminated; Linux rejects longer names rather than cutting them.
  for (size_t i = 0; i < kThreadNameLimit && name[i] != '\0'; ++i) cut[i] = name[i];
  pthread_setname_np(pthread_self(), cut);
}

std::string CurrentThreadName() {
  char name[kThreadNameLimit + 1] = {};
  // Gives an empty name when the name cannot be read.
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return {};
  return name;
}

bool YieldThread() {
  const long before = InvoluntarySwitches();
  sched_yield();
  return InvoluntarySwitches() != before;
}

void AllowAllProcessors() {
  // The kernel keeps only the processors the thread may use (cpusets), so a
  // full mask means "any allowed processor".
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  SetAffinity(all);
}

bool PinCurrentThread(unsigned processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  // Example: 33 pins to processor 1.
  CPU_SET(processor % 32, &one);
  return SetAffinity(one);
}

}  // namespace Platform
