#pragma once

#include <cstdint>

#include "platform/thread_port.h"

// The part of starting a thread that every platform shares: the id a new
// thread takes and the block handed to the system's thread start.
namespace Platform::ThreadStart {

// What a new thread runs. Made by New; owned by the new thread once the
// system has started it, by the caller (who deletes it) when that failed.
struct Block {
  ThreadEntry entry;
  void* arg;
  uint32_t id;  // the new thread's CurrentThreadId, never 0
};

// A block for entry(arg) with a fresh id from the process-wide counter.
Block* New(ThreadEntry entry, void* arg);

// Runs on the new thread: takes and frees `block`, makes its id the thread's
// CurrentThreadId, then runs the entry.
void Run(void* block);

}  // namespace Platform::ThreadStart
