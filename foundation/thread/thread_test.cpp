/*
 * Tests Thread through ScriptedThread, whose hooks count their calls and whose RunOnce returns 0 a
 * set number of times before a chosen result, or returns 0 until stopped. The parameterized cases
 * check Run's exit codes and call counts; the other tests cover stopping, Restart, Join without a
 * thread, names and destroying a running thread.
 */
#include "foundation/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/clock.h"
#include "platform/thread_port.h"

namespace {

using Dorn::Thread::Thread;

// Scripted worker: counts its calls and records what the thread saw.
class ScriptedThread : public Thread {
 public:
  // accept is what OnStart returns; zeroRuns and finalResult script RunOnce, and name and yield go
  // to the base.
  ScriptedThread(bool accept, int zeroRuns, int finalResult, const char* name = nullptr,
                 bool yield = false)
      : Thread(yield, name), accept_(accept), zeroRuns_(zeroRuns), finalResult_(finalResult) {}
  // Stops and joins while the derived part still exists, so the worker never calls a destroyed
  // override.
  ~ScriptedThread() override { Stop(); }

  std::atomic<int> starts{0};
  std::atomic<int> runs{0};
  std::atomic<int> ends{0};
  std::atomic<uint32_t> idSeen{0};
  std::string nameSeen;  // written by the worker, read after join

 protected:
  bool OnStart() override {
    ++starts;
    idSeen = Platform::CurrentThreadId();
    nameSeen = Platform::CurrentThreadName();
    return accept_;
  }
  int RunOnce() override {
    const int call = ++runs;
    if (zeroRuns_ < 0) Platform::SleepMilliseconds(1);  // runs until stopped
    // With zeroRuns 3 and finalResult 5, calls 1 to 3 return 0 and call 4 returns 5, ending the
    // loop with runs at 4.
    return zeroRuns_ >= 0 && call > zeroRuns_ ? finalResult_ : 0;
  }
  void OnEnd() override { ++ends; }

 private:
  bool accept_;
  int zeroRuns_;  // negative: never finishes on its own
  int finalResult_;
};

struct ProcedureCase {
  const char* label;
  bool accept;
  int zeroRuns;
  int finalResult;
  bool yield;
  int32_t exitCode;
  int starts, runs, ends;
};

void PrintTo(const ProcedureCase& c, std::ostream* os) { *os << c.label; }

class ThreadProcedureTest : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(ThreadProcedureTest, ExitCodeAndCallCounts) {
  const ProcedureCase& c = GetParam();
  ScriptedThread thread(c.accept, c.zeroRuns, c.finalResult, nullptr, c.yield);
  ASSERT_TRUE(thread.Start(0));
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(thread.GetExitCode(), c.exitCode);
  EXPECT_EQ(thread.GetState(), Thread::kFinished);
  EXPECT_EQ(thread.starts, c.starts);
  EXPECT_EQ(thread.runs, c.runs);
  EXPECT_EQ(thread.ends, c.ends);
  EXPECT_EQ(thread.GetThreadId(), 0u);
}

// OnStartRefuses expects exit 1, no runs and no OnEnd: Run returns before the work loop when
// OnStart fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadProcedureTest,
    ::testing::Values(ProcedureCase{"ZeroThreeTimesThenFive", true, 3, 5, false, 5, 1, 4, 1},
                      ProcedureCase{"YieldingBetweenRuns", true, 3, 5, true, 5, 1, 4, 1},
                      ProcedureCase{"FirstRunFinishes", true, 0, -7, false, -7, 1, 1, 1},
                      ProcedureCase{"OnStartRefuses", false, 0, 5, false, 1, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ThreadTest, StopBeforeTheProcedureRunsGivesThreeWithoutCallbacks) {
  ScriptedThread thread(true, 0, 5);
  // A stop requested before Start makes Run see a non-idle state and return 3 before calling
  // OnStart.
  thread.SetState(Thread::kStopRequested);
  ASSERT_TRUE(thread.Start(0));
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(thread.GetExitCode(), 3);
  EXPECT_EQ(thread.starts + thread.runs + thread.ends, 0);
}

TEST(ThreadTest, StopWhileRunningGivesZeroAfterOnEnd) {
  // zeroRuns -1 makes RunOnce return 0 until stopped; WorkLoop then returns 0 and OnEnd still
  // runs.
  ScriptedThread thread(true, -1, 0);
  ASSERT_TRUE(thread.Start(0));
  while (thread.runs < 3) Platform::SleepMilliseconds(1);
  ASSERT_TRUE(thread.Stop());
  EXPECT_EQ(thread.GetExitCode(), 0);
  EXPECT_EQ(thread.GetState(), Thread::kFinished);
  EXPECT_EQ(thread.ends, 1);
}

TEST(ThreadTest, RestartRunsTheWorkAgain) {
  ScriptedThread thread(true, -1, 0);
  // Restart joins the first worker, resets the state to idle and creates a new thread with the
  // remembered stack size, so OnStart and OnEnd run twice.
  ASSERT_TRUE(thread.Start(64 * 1024));
  while (thread.runs < 1) Platform::SleepMilliseconds(1);
  ASSERT_TRUE(thread.Restart());
  while (thread.starts < 2) Platform::SleepMilliseconds(1);
  ASSERT_TRUE(thread.Stop());
  EXPECT_EQ(thread.starts, 2);
  EXPECT_EQ(thread.ends, 2);
  EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(ThreadTest, JoinWithoutStartSucceedsAndFinishes) {
  ScriptedThread thread(true, 0, 5);
  // With no thread held, Join only marks the state finished; Stop then finds neither idle nor
  // running and returns the trivial join.
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(thread.GetState(), Thread::kFinished);
  EXPECT_TRUE(thread.Stop());
  EXPECT_EQ(thread.starts, 0);
}

TEST(ThreadTest, SecondStartWhileAThreadIsHeldIsRefused) {
  ScriptedThread thread(true, -1, 0);
  ASSERT_TRUE(thread.Start(0));
  EXPECT_FALSE(thread.Start(0));
  while (thread.runs < 1) Platform::SleepMilliseconds(1);
  ASSERT_TRUE(thread.Stop());
  EXPECT_EQ(thread.starts, 1);
}

TEST(ThreadTest, StateOperations) {
  ScriptedThread thread(true, 0, 5);
  EXPECT_EQ(thread.GetState(), Thread::kIdle);
  EXPECT_FALSE(thread.CompareExchangeState(Thread::kRunning, Thread::kFinished));
  EXPECT_EQ(thread.GetState(), Thread::kIdle);
  EXPECT_TRUE(thread.CompareExchangeState(Thread::kIdle, Thread::kRunning));
  EXPECT_EQ(thread.GetState(), Thread::kRunning);
  thread.SetState(Thread::kIdle);
  EXPECT_EQ(thread.GetState(), Thread::kIdle);
}

TEST(ThreadTest, NamesAreKeptToTwentySevenBytesAndGivenToTheThread) {
  // The system keeps what its limit allows of the stored name.
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {nullptr, "dorn"},
      {"0123456789012345678901234567890123456789", "012345678901234567890123456"},
      {"PatchInstallImpl", "PatchInstallImpl"},
  };
  for (const auto& c : cases) {
    // The system may keep fewer bytes than the stored name, so the worker's view is the stored
    // name cut to the platform limit.
    const std::string osName = std::string(c.stored).substr(0, Platform::kThreadNameLimit);
    ScriptedThread thread(true, 0, 5, c.given);
    EXPECT_STREQ(thread.GetName(), c.stored);
    ASSERT_TRUE(thread.Start(0));
    // Read before Join, which clears the id to 0.
    const uint32_t id = thread.GetThreadId();
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(thread.nameSeen, osName);
    EXPECT_EQ(thread.idSeen, id);
  }
}

// Owner forgets to stop: the destructor stops and joins rather than
// leaving a thread that uses freed memory. The work waits inside RunOnce
// for the stop, so it never re-enters the already destroyed derived part.
class NeverEnding : public Thread {
 public:
  explicit NeverEnding(std::atomic<int>& runs) : Thread(true, nullptr), runs_(runs) {}

 protected:
  // Waits inside the call until the state leaves kRunning, then returns 0 so WorkLoop exits after
  // a single run.
  int RunOnce() override {
    ++runs_;
    while (GetState() == kRunning) Platform::SleepMilliseconds(1);
    return 0;
  }

 private:
  std::atomic<int>& runs_;
};

TEST(ThreadTest, DestroyingARunningThreadStopsIt) {
  std::atomic<int> runs{0};
  {
    NeverEnding thread(runs);
    ASSERT_TRUE(thread.Start(0));
    while (runs < 1) Platform::SleepMilliseconds(1);
  }
  // The destructor joined by here; a count still growing after 20 ms would mean the worker
  // outlived the object.
  const int afterDestruction = runs;
  Platform::SleepMilliseconds(20);
  EXPECT_EQ(runs, afterDestruction);
}

}  // namespace
