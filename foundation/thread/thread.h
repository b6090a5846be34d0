#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread_port.h"

namespace Dorn::Thread {

// Base of the worker threads: one OS thread driven by a small state machine.
// Derived classes supply the work in RunOnce; the owner starts, stops and
// joins. The state is the only field the worker shares with the owner.
class Thread {
 public:
  enum State : int32_t {
    kIdle = 0,
    kRunning = 1,
    kStopRequested = 2,
    kFinished = 3,
  };

  static constexpr int kNameLength = 27;

  // name may be null ("dorn"); longer names keep their first 27 bytes.
  Thread(bool yieldBetweenRuns, const char* name);
  // A thread still running is asked to stop and joined: Linux cannot kill a
  // single thread safely. Owners should stop before destroying anyway, since
  // the derived part is already gone by the time this runs.
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread; stackSize 0 takes the default. False when creation
  // fails or a thread is already held (it must be joined first).
  bool Start(uint32_t stackSize);
  bool Join();
  bool Stop();
  bool Restart();

  int32_t GetState() const;
  void SetState(int32_t state);
  // True when the state was `expected` and is now `desired`.
  bool CompareExchangeState(int32_t expected, int32_t desired);

  const char* GetName() const { return name_; }
  uint32_t GetThreadId() const { return threadId_; }
  // The thread procedure's result; meaningful once the state reads 3.
  int32_t GetExitCode() const { return exitCode_.load(); }

  static bool Yield();
  static bool PinCurrentThread(unsigned processor);

 protected:
  virtual bool OnStart() { return true; }
  virtual int RunOnce() = 0;
  virtual void OnEnd() {}

 private:
  static void Procedure(void* self);
  int32_t Run();
  int32_t WorkLoop();
  bool Create(uint32_t stackSize);

  uint32_t threadId_ = 0;
  Platform::ThreadHandle handle_;
  std::atomic<int32_t> state_{kIdle};
  bool yield_;
  uint32_t stackSize_ = 0;
  char name_[kNameLength + 1] = {};
  std::atomic<int32_t> exitCode_{0};
};

}  // namespace Dorn::Thread
