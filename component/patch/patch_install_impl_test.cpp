/*
 * Drives PatchInstallImpl through a PatchInstall owner, using patch files written into
 * InstallFolders, and records every owner notification. The tests cover the progress figures,
 * pausing, cancelling, repeated runs and destruction. The recorder's gate can hold the worker
 * inside a named notification, so a test can pause or cancel at an exact point and then let it go.
 * Each recorded event keeps the check and apply figures read at that moment, so the expected
 * numbers follow from the patch weights and entry counts.
 */
#include "component/patch/patch_install_impl.h"

#include <gtest/gtest.h>

#include <memory>

#include "component/patch/patch_install.h"
#include "component/patch/patch_install_test_support.h"

namespace Component::Patch {
namespace {

using Testing::Add;
using Testing::Errors;
using Testing::Event;
using Testing::InstallFolders;
using Testing::InstallRecorder;
using Testing::PatchSpec;
using Testing::WaitUntilFinished;

// How long a held worker is watched for moves it must not make.
constexpr unsigned kQuietMs = 300;

// A patch adding `count` files named <prefix>0, <prefix>1, ...
PatchSpec Adds(const std::string& prefix, int count) {
  PatchSpec spec;
  for (int i = 0; i < count; ++i) spec.entries.push_back(Add(prefix + std::to_string(i), prefix));
  return spec;
}

class PatchInstallRunTest : public ::testing::Test {
 protected:
  // Always asynchronous with preset 0, so the call returns while the worker runs.
  bool Start(const std::vector<PatchInstallContext>& patches) {
    return install_.Start("run", patches, 0, folders_.InstallFolder(), true);
  }

  bool FinishAndGetResult() {
    EXPECT_TRUE(WaitUntilFinished(install_));
    // The ring is cleared so that Errors() afterwards holds only what GetResult restored.
    Dorn::Error::ClearErrors();
    bool succeeded = false;
    EXPECT_TRUE(install_.GetResult(succeeded));
    return succeeded;
  }

  bool Installed(const std::string& relative) const {
    return std::filesystem::exists(folders_.InstallPath() + "/" + relative);
  }

  InstallFolders folders_;
  PatchInstall install_;
  // Declared after install_ because it is constructed from it.
  InstallRecorder recorder_{install_};
};

// --- Progress figures -------------------------------------------------------

struct WeightCase {
  const char* name;
  std::vector<int64_t> sizes;
  std::vector<float> overallAfter;  // percent when each patch is done
};

// Names the case in test listings.
void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

class PatchInstallWeightTest : public PatchInstallRunTest,
                               public ::testing::WithParamInterface<WeightCase> {};

TEST_P(PatchInstallWeightTest, OverallFiguresFollowThePatchSizes) {
  const WeightCase& c = GetParam();
  std::vector<PatchInstallContext> patches;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    const std::string prefix = "p" + std::to_string(i) + "_";
    // Every patch adds two entries, so only c.sizes[i] sets its share of the overall figures.
    patches.push_back(folders_.WritePatch(prefix + ".patch", Adds(prefix, 2), c.sizes[i]));
  }
  ASSERT_TRUE(Start(patches));
  EXPECT_TRUE(FinishAndGetResult());

  for (size_t i = 0; i < c.sizes.size(); ++i) {
    const std::string index = std::to_string(i);
    // The done event of patch i carries the figures after its last entry, which equal the sum of
    // the weights so far times 100.
    const Event done = recorder_.Find("done " + index + " 1");
    EXPECT_NEAR(done.checkProgress, c.overallAfter[i], 1e-3) << index;
    EXPECT_NEAR(done.applyProgress, c.overallAfter[i], 1e-3) << index;
    // The overall figures are not reset when the next patch begins.
    const float before = i == 0 ? 0.0f : c.overallAfter[i - 1];
    const Event first = recorder_.Find("check " + index + " p" + index + "_0");
    EXPECT_NEAR(first.checkProgress, before, 1e-3) << index;
  }
  float check = -1.0f;
  float apply = -1.0f;
  install_.GetProgress(check, apply);
  // Finished is still a reporting phase, so both figures stay at 100 after the run.
  EXPECT_FLOAT_EQ(check, 100.0f);
  EXPECT_FLOAT_EQ(apply, 100.0f);
}

// Sizes 100, 300 and 600 out of 1000 give weights 0.1, 0.3 and 0.6, so the figures after each
// patch are 10, 40 and 100. In OneEmpty, a zero-size patch next to a sized one weighs nothing and
// leaves the figure at 0.
INSTANTIATE_TEST_SUITE_P(
    PatchInstallWeights, PatchInstallWeightTest,
    ::testing::Values(WeightCase{"TenthsOfAThousand", {100, 300, 600}, {10.0f, 40.0f, 100.0f}},
                      // Without any size the patches count equally.
                      WeightCase{"AllEmpty", {0, 0, 0}, {100.0f / 3, 200.0f / 3, 100.0f}},
                      WeightCase{"OneEmpty", {0, 500}, {0.0f, 100.0f}}),
    [](const ::testing::TestParamInfo<WeightCase>& info) { return info.param.name; });

TEST_F(PatchInstallRunTest, FourEntryPatchOfWeightAQuarterMovesTheFiguresInQuarters) {
  // Sizes 300 and 100 give weights 0.75 and 0.25, so each of the small patch's four entries adds a
  // quarter of its 25.
  ASSERT_TRUE(Start({folders_.WritePatch("big.patch", Adds("a", 1), 300),
                     folders_.WritePatch("small.patch", Adds("e", 4), 100)}));
  EXPECT_TRUE(FinishAndGetResult());

  // Each figure is read just before the next entry: 75 after the first patch,
  // 87.5 after two of the four entries.
  const float expected[] = {75.0f, 81.25f, 87.5f, 93.75f};
  for (int i = 0; i < 4; ++i) {
    const std::string path = "e" + std::to_string(i);
    EXPECT_FLOAT_EQ(recorder_.Find("check 1 " + path).checkProgress, expected[i]) << path;
    const Event applying = recorder_.Find("apply 1 " + path);
    EXPECT_FLOAT_EQ(applying.applyProgress, expected[i]) << path;
    // The check pass ends before the apply pass starts, so every apply event sees the check figure
    // at 100.
    EXPECT_FLOAT_EQ(applying.checkProgress, 100.0f) << path;
  }
}

TEST_F(PatchInstallRunTest, FiguresStayWithinAHundredWhenTheHeaderAnnouncesTooFewEntries) {
  // With 0 or 1 entries announced, each checked count reaches the announced total, so PatchPercent
  // gives 100 from the first checked entry on.
  for (int announced : {0, 1}) {
    SCOPED_TRACE(announced);
    PatchSpec spec = Adds("n" + std::to_string(announced) + "_", 3);
    spec.announcedEntries = announced;
    const std::string prefix = "check 0 n" + std::to_string(announced) + "_";
    // A fresh recorder for each run, so Find sees only that run's events.
    InstallRecorder recorder(install_);
    // Starting an engine whose previous run finished joins the old worker and begins again.
    ASSERT_TRUE(Start({folders_.WritePatch("short" + std::to_string(announced) + ".patch", spec)}));
    EXPECT_TRUE(FinishAndGetResult());
    // The first entry is reported before anything is checked, so its figure is still 0 even with
    // nothing announced.
    EXPECT_FLOAT_EQ(recorder.Find(prefix + "0").checkProgress, 0.0f);
    EXPECT_FLOAT_EQ(recorder.Find(prefix + "1").checkProgress, 100.0f);
    EXPECT_FLOAT_EQ(recorder.Find(prefix + "2").checkProgress, 100.0f);
    EXPECT_EQ(recorder.Find("done 0 1").applyProgress, 100.0f);
  }
}

// --- Pause --------------------------------------------------------------------

struct PauseCase {
  const char* name;
  const char* holdAt;
  int pausedFrom;
};

// Names the case in test listings.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PatchInstallPauseTest : public PatchInstallRunTest,
                              public ::testing::WithParamInterface<PauseCase> {};

// The worker is held in a notification while the pause is taken, then let
// go: it must stop at its next waiting point until the pause ends.
TEST_P(PatchInstallPauseTest, HoldsTheWorkerUntilResumed) {
  recorder_.holdAt = GetParam().holdAt;
  ASSERT_TRUE(Start({folders_.WritePatch("p0.patch", Adds("e", 3)),
                     folders_.WritePatch("p1.patch", Adds("f", 1))}));
  recorder_.gate.WaitArrived();

  // The check pass and the check result run under Checking, while the apply pass and the done call
  // run under Applying.
  EXPECT_EQ(install_.GetPhase(), GetParam().pausedFrom);
  ASSERT_TRUE(install_.Pause(true));
  EXPECT_EQ(install_.GetPhase(), kPhasePaused);
  // A second pause fails because the phase is already Paused.
  EXPECT_FALSE(install_.Pause(true));
  const size_t eventsAtPause = recorder_.Events().size();
  float checkAtPause = -1.0f;
  float applyAtPause = -1.0f;
  install_.GetProgress(checkAtPause, applyAtPause);

  recorder_.gate.Release();
  // The paused worker blocks at its next wait: a cancel query during a pass, the move to Applying
  // after the check result, or the move back to Checking before the next patch. So no event is
  // recorded and the figures stay put.
  Platform::SleepMilliseconds(kQuietMs);
  EXPECT_EQ(recorder_.Events().size(), eventsAtPause);
  EXPECT_EQ(install_.GetPhase(), kPhasePaused);
  EXPECT_TRUE(install_.IsBusy());
  float check = -1.0f;
  float apply = -1.0f;
  install_.GetProgress(check, apply);
  EXPECT_EQ(check, checkAtPause);
  EXPECT_EQ(apply, applyAtPause);

  ASSERT_TRUE(install_.Pause(false));
  // Resuming is refused once the phase is no longer Paused.
  EXPECT_FALSE(install_.Pause(false));
  EXPECT_TRUE(FinishAndGetResult());
  const std::vector<std::string> expected = {
      "count 0 3",  "check 0 e0",  "check 0 e1", "check 0 e2", "checked 0 1",
      "apply 0 e0", "apply 0 e1",  "apply 0 e2", "done 0 1",   "count 1 1",
      "check 1 f0", "checked 1 1", "apply 1 f0", "done 1 1"};
  // The pause changes nothing in the order of events.
  EXPECT_EQ(recorder_.Texts(), expected);
}

// BetweenPatches holds at the first patch's done call, under Applying, and the worker then waits
// at the second patch's move back to Checking.
INSTANTIATE_TEST_SUITE_P(
    PatchInstallPauses, PatchInstallPauseTest,
    ::testing::Values(PauseCase{"BeforeACheckedEntry", "check 0 e1", kPhaseChecking},
                      PauseCase{"AfterTheCheckResult", "checked 0 1", kPhaseChecking},
                      PauseCase{"BeforeAnAppliedEntry", "apply 0 e1", kPhaseApplying},
                      PauseCase{"BetweenPatches", "done 0 1", kPhaseApplying}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// --- Cancel -------------------------------------------------------------------

struct CancelCase {
  const char* name;
  const char* holdAt;
  // The events recorded after the pause, then the files that must and must not exist once the run
  // is over.
  std::vector<std::string> eventsAfterHold;
  std::vector<std::string> written;
  std::vector<std::string> notWritten;
};

// Names the case in test listings.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class PatchInstallCancelTest : public PatchInstallRunTest,
                               public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PatchInstallCancelTest, CancelWhilePausedReturnsOnceTheWorkerFinished) {
  const CancelCase& c = GetParam();
  recorder_.holdAt = c.holdAt;
  ASSERT_TRUE(Start({folders_.WritePatch("p0.patch", Adds("e", 3)),
                     folders_.WritePatch("p1.patch", Adds("f", 1))}));
  recorder_.gate.WaitArrived();
  ASSERT_TRUE(install_.Pause(true));
  const size_t eventsAtPause = recorder_.Events().size();
  recorder_.gate.Release();

  // Cancel(false) lifts the pause itself and joins the worker, which ends at its next cancel
  // query.
  ASSERT_TRUE(install_.Cancel(false));
  // No waiting here: Cancel itself waited for the worker.
  EXPECT_EQ(install_.GetPhase(), kPhaseFinished);
  EXPECT_FALSE(install_.IsBusy());
  bool succeeded = true;
  Dorn::Error::ClearErrors();
  EXPECT_TRUE(install_.GetResult(succeeded));
  EXPECT_FALSE(succeeded);
  // The cancel comes through ThrowAlone, so it is the only code.
  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kInstallCancelled});

  const std::vector<std::string> texts = recorder_.Texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + eventsAtPause, texts.end()),
            c.eventsAfterHold);
  for (const std::string& file : c.written) EXPECT_TRUE(Installed(file)) << file;
  for (const std::string& file : c.notWritten) EXPECT_FALSE(Installed(file)) << file;
  // The control stays at kCancelled after the run, so neither form of Cancel is accepted again.
  EXPECT_FALSE(install_.Cancel(false));
  EXPECT_FALSE(install_.Cancel(true));
}

// Cancelled in the check pass, nothing is written and the first patch reports 0. Cancelled in the
// apply pass, e0, which was applied before the hold, stays written.
INSTANTIATE_TEST_SUITE_P(
    PatchInstallCancels, PatchInstallCancelTest,
    ::testing::Values(
        CancelCase{"InTheCheckPass",
                   "check 0 e1",
                   {"checked 0 0", "done 0 0"},
                   {},
                   {"e0", "e1", "e2", "f0"}},
        CancelCase{"InTheApplyPass", "apply 0 e1", {"done 0 0"}, {"e0"}, {"e1", "e2", "f0"}}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(PatchInstallRunTest, CancelWithoutWaitingIsSeenAtTheNextEntry) {
  recorder_.holdAt = "apply 0 e0";
  ASSERT_TRUE(Start({folders_.WritePatch("p0.patch", Adds("e", 2))}));
  recorder_.gate.WaitArrived();
  // Cancel(true) returns at once while the worker is still held, and the second call fails because
  // the request is already pending.
  EXPECT_TRUE(install_.Cancel(true));
  EXPECT_FALSE(install_.Cancel(true));
  EXPECT_TRUE(install_.IsBusy());
  recorder_.gate.Release();

  EXPECT_FALSE(FinishAndGetResult());
  EXPECT_EQ(Errors(), std::vector<int>{Dorn::Error::kInstallCancelled});
  // The pending request ends the run before e0 is written.
  EXPECT_FALSE(Installed("e0"));
  EXPECT_EQ(recorder_.Texts().back(), "done 0 0");
}

TEST_F(PatchInstallRunTest, CancelAfterTheLastEntryNoLongerStopsTheRun) {
  // At the done call the applier's passes are over, so no cancel query is left to see the request.
  recorder_.holdAt = "done 0 1";
  ASSERT_TRUE(Start({folders_.WritePatch("p0.patch", Adds("e", 2))}));
  recorder_.gate.WaitArrived();
  EXPECT_TRUE(install_.Cancel(true));
  recorder_.gate.Release();
  // The request itself was accepted, but the run still succeeds.
  EXPECT_TRUE(FinishAndGetResult());
  EXPECT_TRUE(Installed("e1"));
}

// --- Runs after runs ----------------------------------------------------------

TEST_F(PatchInstallRunTest, NewRunOnAFinishedEngineKeepsNoneOfTheOldErrors) {
  ASSERT_TRUE(Start({folders_.MissingPatch("gone.patch")}));
  EXPECT_FALSE(FinishAndGetResult());
  EXPECT_EQ(Errors(), std::vector<int>{20622});

  // Start empties storedErrors_, so the failure's code does not carry into the next run.
  ASSERT_TRUE(Start({folders_.WritePatch("p0.patch", Adds("e", 1))}));
  EXPECT_TRUE(FinishAndGetResult());
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_TRUE(Installed("e0"));

  // And the other way round: a failure after a success has only its own code.
  ASSERT_TRUE(Start({folders_.MissingPatch("gone2.patch")}));
  EXPECT_FALSE(FinishAndGetResult());
  EXPECT_EQ(Errors(), std::vector<int>{20622});
}

TEST(PatchInstallDestroyTest, DestroyingAPausedEngineEndsItsWorker) {
  InstallFolders folders;
  auto install = std::make_unique<PatchInstall>();
  InstallRecorder recorder(*install);
  recorder.holdAt = "check 0 e0";
  ASSERT_TRUE(install->Start("run", {folders.WritePatch("p0.patch", Adds("e", 2))}, 0,
                             folders.InstallFolder(), true));
  recorder.gate.WaitArrived();
  ASSERT_TRUE(install->Pause(true));
  recorder.gate.Release();
  // The destructor calls Stop and joins the worker, so the run ends during the paused check pass
  // and e0 is never written.
  install.reset();
  EXPECT_FALSE(std::filesystem::exists(folders.InstallPath() + "/e0"));
}

}  // namespace
}  // namespace Component::Patch
