/*
 * Tests PatchInstall as a whole through its notifications: patch order and the thread that reports
 * it, entries left unresolved and later resolved, and the result codes of failing or refused runs.
 * It also covers a second Start during a run, calls before and after a run, a synchronous run, and
 * notifications that throw. Runs are started asynchronously and awaited, and the result is read
 * into a cleared ring, so Errors() shows just the codes saved for that run.
 */
#include "component/patch/patch_install.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "component/patch/patch_install_test_support.h"

namespace Component::Patch {
namespace {

using Testing::Add;
using Testing::Errors;
using Testing::InstallFolders;
using Testing::InstallRecorder;
using Testing::Modify;
using Testing::PatchSpec;
using Testing::WaitUntilFinished;

class PatchInstallTest : public ::testing::Test {
 protected:
  // Three patches that build a.txt, dir/b.txt and c.txt step by step.
  std::vector<PatchInstallContext> ThreeGoodPatches() {
    return {folders_.WritePatch("p0.patch", {{Add("a.txt", "one"), Add("dir/b.txt", "bee")}}),
            folders_.WritePatch("p1.patch", {{Modify("a.txt", "one", "two")}}),
            folders_.WritePatch("p2.patch",
                                {{Modify("dir/b.txt", "bee", "bumble"), Add("c.txt", "c")}})};
  }

  // The first patch leaves a.txt unresolved (its file is not the one the
  // block expects; the patch tolerates that), twice for the same path.
  PatchInstallContext PatchLeavingATxtUnresolved() {
    folders_.Install("a.txt", "X");
    PatchSpec spec{{Modify("a.txt", "Y", "Z"), Modify("a.txt", "Y", "Z")}};
    spec.ignoreMismatch = true;
    return folders_.WritePatch("unresolved.patch", spec);
  }

  bool StartAsync(const std::vector<PatchInstallContext>& patches, int preset = 0) {
    return install_.Start("run", patches, preset, folders_.InstallFolder(), true);
  }

  // Waits for the end and returns the outcome, the codes in this thread's ring.
  bool FinishAndGetResult() {
    EXPECT_TRUE(WaitUntilFinished(install_));
    Dorn::Error::ClearErrors();
    bool succeeded = false;
    EXPECT_TRUE(install_.GetResult(succeeded));
    return succeeded;
  }

  std::vector<std::string> DoneTexts() const {
    std::vector<std::string> done;
    for (const std::string& text : recorder_.Texts()) {
      // rfind from position 0 matches only at the start, so this keeps the texts that begin with
      // "done".
      if (text.rfind("done", 0) == 0) done.push_back(text);
    }
    return done;
  }

  InstallFolders folders_;
  PatchInstall install_;
  InstallRecorder recorder_{install_};
};

TEST_F(PatchInstallTest, ThreePatchesApplyInOrderWithNotificationsOnTheWorker) {
  ASSERT_TRUE(StartAsync(ThreeGoodPatches()));
  EXPECT_TRUE(FinishAndGetResult());

  // For each patch: the entry count, a check per entry, the check result, an apply per entry, then
  // done with 1 for success.
  const std::vector<std::string> expected = {
      "count 0 2",         "check 0 a.txt",     "check 0 dir/b.txt", "checked 0 1",
      "apply 0 a.txt",     "apply 0 dir/b.txt", "done 0 1",          "count 1 1",
      "check 1 a.txt",     "checked 1 1",       "apply 1 a.txt",     "done 1 1",
      "count 2 2",         "check 2 dir/b.txt", "check 2 c.txt",     "checked 2 1",
      "apply 2 dir/b.txt", "apply 2 c.txt",     "done 2 1"};
  EXPECT_EQ(recorder_.Texts(), expected);
  EXPECT_EQ(folders_.InstalledFile("a.txt"), "two");
  EXPECT_EQ(folders_.InstalledFile("dir/b.txt"), "bumble");
  EXPECT_EQ(folders_.InstalledFile("c.txt"), "c");
  EXPECT_EQ(install_.GetPhase(), kPhaseFinished);
  EXPECT_FALSE(install_.IsBusy());
  // The current index stays at the last patch after the run.
  EXPECT_EQ(install_.GetCurrentIndex(), 2u);

  // All notifications come from the one worker thread, named after the engine
  // (as much of the name as the system keeps).
  const std::set<std::thread::id> threads = recorder_.Threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(
      recorder_.ThreadNames(),
      std::set<std::string>{std::string("PatchInstallImpl").substr(0, Platform::kThreadNameLimit)});
}

TEST_F(PatchInstallTest, EntryLeftUnresolvedIsReportedAndALaterPatchResolvesIt) {
  ASSERT_TRUE(StartAsync({PatchLeavingATxtUnresolved(),
                          folders_.WritePatch("fix.patch", {{Modify("a.txt", "X", "Z")}}),
                          folders_.WritePatch("more.patch", {{Add("c.txt", "c")}})}));
  EXPECT_TRUE(FinishAndGetResult());

  // The first patch reports 0, but it is not the last, so the run goes on. The fix patch resolves
  // a.txt, which removes it from the set, so the later patches report 1.
  EXPECT_EQ(DoneTexts(), (std::vector<std::string>{"done 0 0", "done 1 1", "done 2 1"}));
  // kUnresolvedEntries is set just before the done call, so the owner sees it as the newest code.
  EXPECT_EQ(recorder_.Find("done 0 0").newestError, Dorn::Error::kUnresolvedEntries);
  EXPECT_EQ(folders_.InstalledFile("a.txt"), "Z");
  EXPECT_EQ(folders_.InstalledFile("c.txt"), "c");
}

TEST_F(PatchInstallTest, EntryStillUnresolvedAfterTheLastPatchFailsTheRunWithThatCodeAlone) {
  ASSERT_TRUE(StartAsync({PatchLeavingATxtUnresolved(),
                          folders_.WritePatch("c.patch", {{Add("c.txt", "c")}}),
                          folders_.WritePatch("d.patch", {{Add("d.txt", "d")}})}));
  EXPECT_FALSE(FinishAndGetResult());

  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kUnresolvedEntries});
  // a.txt stays in the set through every later patch, so each of them reports 0 even though its
  // own entries applied. On the last patch ThrowAlone leaves only that code.
  EXPECT_EQ(DoneTexts(), (std::vector<std::string>{"done 0 0", "done 1 0", "done 2 0"}));
  for (const char* done : {"done 1 0", "done 2 0"}) {
    EXPECT_EQ(recorder_.Find(done).newestError, Dorn::Error::kUnresolvedEntries) << done;
  }
  EXPECT_EQ(folders_.InstalledFile("a.txt"), "X");
  EXPECT_EQ(folders_.InstalledFile("d.txt"), "d");
}

// Runs that end in failure (or not) before or after touching patches.
struct OutcomeCase {
  const char* name;
  int preset;
  // refuseIndex is the patch whose done call answers false, and -1 refuses none.
  int refuseIndex;
  bool missingSecondPatch;
  bool emptyList;
  std::vector<int> errors;  // empty: the run succeeds
  std::vector<std::string> done;
};

// Names the case in test listings.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class PatchInstallOutcomeTest : public PatchInstallTest,
                                public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PatchInstallOutcomeTest, ResultCodesAndPatchesReached) {
  const OutcomeCase& c = GetParam();
  std::vector<PatchInstallContext> patches;
  if (!c.emptyList) {
    patches = ThreeGoodPatches();
    if (c.missingSecondPatch) patches[1] = folders_.MissingPatch("gone.patch");
  }
  recorder_.refuseIndex = c.refuseIndex;
  ASSERT_TRUE(StartAsync(patches, c.preset));

  EXPECT_EQ(FinishAndGetResult(), c.errors.empty());
  EXPECT_EQ(Errors(), c.errors);
  EXPECT_EQ(DoneTexts(), c.done);
}

// A preset fails a non-empty run before any done call and is ignored for an empty list. A refusal
// with an empty ring throws kPatchDoneRefused, while a failed patch throws the applier's newest
// code, even when the owner also refused it.
INSTANTIATE_TEST_SUITE_P(
    PatchInstallOutcomes, PatchInstallOutcomeTest,
    ::testing::Values(
        OutcomeCase{"PresetOne", 1, -1, false, false, {Dorn::Error::kPresetResult}, {}},
        OutcomeCase{"PresetOther", 7, -1, false, false, {Dorn::Error::kInstallFailed}, {}},
        OutcomeCase{"PresetWithEmptyList", 1, -1, false, true, {}, {}},
        OutcomeCase{"EmptyList", 0, -1, false, true, {}, {}},
        OutcomeCase{
            "PatchDoneRefuses", 0, 0, false, false, {Dorn::Error::kPatchDoneRefused}, {"done 0 1"}},
        // The applier's own code stays and nothing is added on top.
        OutcomeCase{"MissingPatchFile", 0, -1, true, false, {20622}, {"done 0 1", "done 1 0"}},
        OutcomeCase{
            "RefusalKeepsTheApplierCode", 0, 1, true, false, {20622}, {"done 0 1", "done 1 0"}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(PatchInstallTest, SecondStartDuringARunIsRefusedAndTheRunGoesOn) {
  recorder_.holdAt = "check 0 a.txt";
  ASSERT_TRUE(StartAsync(ThreeGoodPatches()));
  recorder_.gate.WaitArrived();

  Dorn::Error::ClearErrors();
  // The running engine refuses a second Start with kInstallBusy, and GetResult gives the same
  // answer until the run is Finished.
  EXPECT_FALSE(StartAsync(ThreeGoodPatches()));
  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kInstallBusy});
  bool succeeded = true;
  EXPECT_FALSE(install_.GetResult(succeeded));
  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kInstallBusy});
  EXPECT_TRUE(install_.IsBusy());
  // The worker is held in a check notification, so the phase is Checking.
  EXPECT_EQ(install_.GetPhase(), kPhaseChecking);

  recorder_.gate.Release();
  EXPECT_TRUE(FinishAndGetResult());
  EXPECT_EQ(DoneTexts(), (std::vector<std::string>{"done 0 1", "done 1 1", "done 2 1"}));
}

TEST_F(PatchInstallTest, OperationsBeforeAnyRun) {
  bool succeeded = true;
  EXPECT_FALSE(install_.GetResult(succeeded));
  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kNoInstallRun});
  EXPECT_EQ(install_.GetPhase(), kPhaseIdle);
  EXPECT_FALSE(install_.IsBusy());
  EXPECT_FALSE(install_.Pause(true));
  EXPECT_FALSE(install_.Pause(false));
  EXPECT_FALSE(install_.Cancel(false));
  EXPECT_FALSE(install_.Cancel(true));
  float check = -1.0f;
  float apply = -2.0f;
  // Before any run the phase is Idle, so GetProgress leaves the sentinel values in place.
  install_.GetProgress(check, apply);
  EXPECT_EQ(check, -1.0f);
  EXPECT_EQ(apply, -2.0f);
}

TEST_F(PatchInstallTest, OperationsAfterTheRunEnded) {
  ASSERT_TRUE(StartAsync(ThreeGoodPatches()));
  ASSERT_TRUE(FinishAndGetResult());
  // Pause needs Checking or Applying, and Cancel needs a running control. A finished run has
  // neither, but its result stays readable.
  EXPECT_FALSE(install_.Pause(true));
  EXPECT_FALSE(install_.Pause(false));
  EXPECT_FALSE(install_.Cancel(false));
  EXPECT_EQ(install_.GetPhase(), kPhaseFinished);
  bool succeeded = false;
  EXPECT_TRUE(install_.GetResult(succeeded));
  EXPECT_TRUE(succeeded);
}

// Unbound notifications: the default check answer applies patches whose
// check passed, the default patch-done answer never stops the run.
TEST(PatchInstallSynchronousTest, ReturnsTheOutcomeWithDefaultNotifications) {
  InstallFolders folders;
  PatchInstall install;
  const std::vector<PatchInstallContext> patches = {
      folders.WritePatch("p0.patch", {{Add("a.txt", "one")}}),
      folders.WritePatch("p1.patch", {{Modify("a.txt", "one", "two")}})};
  // Start(false) polls until the worker finishes and then joins it, so the phase is already
  // Finished on return.
  EXPECT_TRUE(install.Start("sync", patches, 0, folders.InstallFolder(), false));
  EXPECT_EQ(install.GetPhase(), kPhaseFinished);
  EXPECT_EQ(folders.InstalledFile("a.txt"), "two");

  Dorn::Error::ClearErrors();
  // A failed synchronous run puts its saved codes into this thread's ring.
  EXPECT_FALSE(install.Start("sync", {folders.MissingPatch("gone.patch")}, 0,
                             folders.InstallFolder(), false));
  EXPECT_EQ(Errors(), std::vector<int>{20622});
  EXPECT_EQ(install.GetPhase(), kPhaseFinished);

  // With no patches the worker goes straight from Checking to Finished.
  EXPECT_TRUE(install.Start("sync", {}, 0, folders.InstallFolder(), false));
}

bool ThrowOtherThanACode(const Dorn::Misc::Utf8String&, const PatchInstallContext&, unsigned,
                         bool) {
  // This throws no int, so RunOnce's catch-all fails the run with kInstallFailed.
  throw std::runtime_error("not an error code");
}

bool ThrowUnrecordedCode(const Dorn::Misc::Utf8String&, const PatchInstallContext&, unsigned,
                         bool) {
  // The ring is emptied first, so RunOnce finds no recorded code and adds 31337 as the run's only
  // code.
  Dorn::Error::ClearErrors();
  throw 31337;
}

// A notification that throws must fail the run, never pass for a success
// nor take the process down.
TEST(PatchInstallThrowingNotificationTest, FailsTheRun) {
  using Thrower =
      bool (*)(const Dorn::Misc::Utf8String&, const PatchInstallContext&, unsigned, bool);
  const struct {
    Thrower thrower;
    int code;
  } cases[] = {{&ThrowOtherThanACode, Dorn::Error::kInstallFailed}, {&ThrowUnrecordedCode, 31337}};
  for (const auto& c : cases) {
    InstallFolders folders;
    PatchInstall install;
    // The throwing function is the patch-done notification, which is called on the worker from
    // within RunOnce.
    install.onPatchDone.Bind(c.thrower);
    Dorn::Error::ClearErrors();
    EXPECT_FALSE(install.Start("throw", {folders.WritePatch("p.patch", {{Add("a.txt", "a")}})}, 0,
                               folders.InstallFolder(), false));
    // Either way the failure reaches the caller as a single code.
    EXPECT_EQ(Errors(), std::vector<int>{c.code});
  }
}

}  // namespace
}  // namespace Component::Patch
