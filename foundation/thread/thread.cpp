/*
 * Runs a worker's state machine: Start and Restart create the OS thread through Platform, and
 * Procedure names it and stores Run's result as the exit code before marking kFinished. Run
 * brackets WorkLoop with OnStart and OnEnd. The owner steers the worker only through state_,
 * requesting a stop by compare-exchange and then joining.
 */
#include "foundation/thread/thread.h"

#include "platform/clock.h"

namespace Dorn::Thread {

Thread::Thread(bool yieldBetweenRuns, const char* name) : yield_(yieldBetweenRuns) {
  const char* source = name != nullptr ? name : "dorn";
  // Copies at most 27 bytes; name_ starts zeroed, so the copy stays terminated.
  for (int i = 0; i < kNameLength && source[i] != '\0'; ++i) name_[i] = source[i];
}

Thread::~Thread() {
  if (handle_.open) Stop();
}

bool Thread::Start(uint32_t stackSize) {
  if (handle_.open || !Create(stackSize)) return false;
  stackSize_ = stackSize;
  return true;
}

bool Thread::Create(uint32_t stackSize) {
  return !handle_.open &&
         Platform::CreateThread(handle_, threadId_, stackSize, &Thread::Procedure, this);
}

bool Thread::Join() {
  if (!handle_.open) {
    SetState(kFinished);
    return true;
  }
  if (!Platform::JoinThread(handle_)) return false;
  threadId_ = 0;
  return true;
}

bool Thread::Stop() {
  // Only an idle or running state becomes a stop request; a finished or stopping thread keeps its
  // state, and the join happens either way.
  if (!CompareExchangeState(kIdle, kStopRequested)) {
    CompareExchangeState(kRunning, kStopRequested);
  }
  return Join();
}

bool Thread::Restart() {
  if (!Stop()) return false;
  SetState(kIdle);
  return Create(stackSize_);
}

int32_t Thread::GetState() const { return state_.load(); }

void Thread::SetState(int32_t state) { state_.exchange(state); }

bool Thread::CompareExchangeState(int32_t expected, int32_t desired) {
  return state_.compare_exchange_strong(expected, desired);
}

bool Thread::Yield() { return Platform::YieldThread(); }

bool Thread::PinCurrentThread(unsigned processor) { return Platform::PinCurrentThread(processor); }

void Thread::Procedure(void* self) {
  Platform::AllowAllProcessors();
  auto* thread = static_cast<Thread*>(self);
  Platform::SetCurrentThreadName(thread->name_);
  thread->exitCode_.store(thread->Run());
  thread->SetState(kFinished);
}

int32_t Thread::Run() {
  if (GetState() != kIdle) return 3;  // stopped before it ran
  if (!OnStart()) return 1;           // on-end is not called
  // If the state left kIdle after the check above, the loop is skipped with result 0, yet OnEnd
  // still runs.
  const int32_t result = CompareExchangeState(kIdle, kRunning) ? WorkLoop() : 0;
  OnEnd();
  return result;
}

int32_t Thread::WorkLoop() {
  while (GetState() == kRunning) {
    const int result = RunOnce();
    if (result != 0) return result;
    if (yield_ && !Yield()) Platform::SleepMilliseconds(1);
  }
  return 0;  // a stop request ended the work
}

}  // namespace Dorn::Thread
