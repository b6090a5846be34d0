#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cstdint>
#include <string>

namespace Platform {

using ThreadEntry = void (*)(void* arg);

// A joinable thread; `open` is false once joined (or never created).
struct ThreadHandle {
#ifdef _WIN32
  void* thread = nullptr;  // the thread's HANDLE
#else
  pthread_t thread{};
#endif
  bool open = false;
};

// Starts entry(arg) on a new thread. stackSize 0 takes the default; other
// sizes are raised to the platform minimum and rounded up to whole pages.
// On success fills handle and the new thread's id (see CurrentThreadId).
bool CreateThread(ThreadHandle& handle, uint32_t& id, uint32_t stackSize, ThreadEntry entry,
                  void* arg);

// Waits for the thread without time-out and closes the handle on success.
bool JoinThread(ThreadHandle& handle);

// A 32-bit id for the calling thread, never 0. Ids come from a process-wide
// counter, so no two threads of the process share one.
uint32_t CurrentThreadId();

// Linux keeps 15 bytes of a thread name; longer names are cut. Windows keeps
// any length; the callers' own limit applies there.
#ifdef _WIN32
constexpr size_t kThreadNameLimit = 255;
#else
constexpr size_t kThreadNameLimit = 15;
#endif
void SetCurrentThreadName(const char* name);
std::string CurrentThreadName();

// Offers the processor to other threads; true when another thread ran.
bool YieldThread();

// Lets the calling thread run on every processor it is allowed to use.
void AllowAllProcessors();

// Binds the calling thread to processor (n mod 32); false when that
// processor is not available.
bool PinCurrentThread(unsigned processor);

}  // namespace Platform
