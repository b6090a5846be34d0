/*
 * Drives CMainDlg through a fake view and a scripted engine, checking what the dialog shows, what
 * it reports and which files it leaves behind. Each case builds a temporary install folder, two
 * patch files, a list naming them and a version file. Open constructs the dialog and lets Create
 * initialise it, and each view_.Tick stands in for one timer tick: the first tick starts the
 * engine, and later ticks mirror its phase, progress and end. The engine's notifications are
 * called directly on the dialog to test the bookkeeping for applied patches, and a faulty file
 * system is swapped in to make opens or deletions fail. The engine is created only on the first
 * tick, so any test that needs it calls OpenAndStart.
 */
#include "app/main_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <functional>
#include <optional>

#include "app/dialog_test_support.h"
#include "config/message_table.h"
#include "foundation/file/file_test_support.h"
#include "platform/named_object.h"
#include "platform/scoped_environment.h"
#include "platform/system_error_test_support.h"

namespace App {
namespace {

using Component::Patch::ApplyCheckResult;
using Component::Patch::PatchInstallContext;
using Dorn::File::Testing::Exists;
using Dorn::File::Testing::ReadRaw;
using Dorn::File::Testing::WriteRaw;
using Dorn::Misc::Utf8String;
using Testing::Bar;
using Testing::EngineScript;
using Testing::FakeView;

// Every failure report starts with this head, followed by one "Error n" line per code in the order
// they were recorded, each ended with CRLF.
const std::string kReportHead = "An update error has occurred.\r\n\r\n";

// Builds the exact report text for a list of codes; Report({40200, 40207}) gives the head, then
// "Error 40200\r\n" and then "Error 40207\r\n".
std::string Report(std::initializer_list<int> codes) {
  std::string text = kReportHead;
  for (int code : codes) text += "Error " + std::to_string(code) + "\r\n";
  return text;
}

// An install folder, two patch files, their list and the version file in a
// temporary folder; English texts; the named objects in that folder too.
class MainDlgTest : public ::testing::Test {
 protected:
  // Registers and loads the message tables once for the whole suite, so the dialog finds the
  // English texts that the expectations compare against.
  static void SetUpTestSuite() {
    Config::RegisterMessageResources(&Config::ProgramResourceModule(), Config::kMessageResourceIds);
    Config::LoadMessages(1);
  }

  // Each test starts from the same files, and TearDown destroys the dialog before the fixture's
  // folders and environment are restored.
  void SetUp() override { Reset(); }
  void TearDown() override { dialog_.reset(); }

  // A fresh folder, view and engine, for each case of a table.
  void Reset() {
    // The old dialog goes first, so it never outlives the folder that its paths point into, which
    // is replaced below.
    dialog_.reset();
    view_ = FakeView();
    engine_ = EngineScript();
    // Each case gets a new temporary folder, so a FIFO, a link or a missing list left by one case
    // cannot leak into the next.
    dir_ = std::make_unique<Dorn::File::Testing::TempDir>();
    ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(Path("install").GetData()));
    // The contents are 3 and 4 bytes long, which PatchListIsReadUpToTheFirstEmptyLine checks as
    // the fileSize of each patch.
    ASSERT_TRUE(WriteRaw(Path("v1.patch"), "one"));
    ASSERT_TRUE(WriteRaw(Path("v2.patch"), "two!"));
    // The list names full paths with CRLF line ends, v1 before v2.
    ASSERT_TRUE(WriteRaw(Path("patches.txt"), Path("v1.patch").ToStdString() + "\r\n" +
                                                  Path("v2.patch").ToStdString() + "\r\n"));
    // The version starts at "0"; a successful OnPatchDone for patch index i writes i + 1 here.
    ASSERT_TRUE(WriteRaw(Path("version.txt"), "0"));
    // Clears the error ring, so codes raised while arranging a case do not show up in the dialog's
    // reports.
    Dorn::Error::ClearErrors();
  }

  Utf8String Path(const std::string& name) const { return dir_->Path(name); }
  // The marker is the version file's name plus ".updating". Create makes it, a success removes it,
  // and a cancelled run leaves it.
  Utf8String Marker() const { return Path("version.txt.updating"); }

  // Creates the dialog in the fake view, which initialises it.
  void Open() {
    // The factory gives the dialog the scripted engine, so engine_ records every call, and the
    // tests steer phase, progress and results through its fields.
    dialog_ = std::make_unique<CMainDlg>("repo", Path("install"), Path("patches.txt"),
                                         Path("version.txt"), Path("store"),
                                         Testing::ScriptedEngineFactory(engine_));
    // Create runs the dialog's initialisation inside the fake view: the pre-checks, the marker,
    // the texts and the timer.
    ASSERT_TRUE(dialog_->Create(view_));
  }

  // Opens the dialog and lets the first tick start the engine.
  void OpenAndStart() {
    Open();
    // A running timer means the pre-checks passed; a failed pre-check ends the dialog without one.
    ASSERT_TRUE(view_.timerRunning);
    view_.Tick();
    ASSERT_EQ(1, engine_.starts);
  }

  // Simulates the end of a run: the next tick sees the finished phase and reports the given result
  // together with the error codes left in the engine.
  void Finish(bool succeeded, std::deque<int> errors = {}) {
    engine_.phase = Component::Patch::kPhaseFinished;
    engine_.resultSucceeded = succeeded;
    engine_.runErrors = std::move(errors);
    view_.Tick();
  }

  // Named objects and the settings sources stay in one folder for the whole test.
  Platform::TemporaryDirectory base_;
  // Named objects, such as the game lock, are created inside base_, so the locks taken here do not
  // meet those of other processes.
  Platform::ScopedEnvironment lockDir_{"HALCYON_LOCK_DIR", base_.GetPath()};
  Platform::ScopedEnvironment lang_{"LANG", std::string("en_US.UTF-8")};
  // LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset to make the English LANG
  // decide the language.
  Platform::ScopedEnvironment lcAll_{"LC_ALL", std::nullopt};
  Platform::ScopedEnvironment lcMessages_{"LC_MESSAGES", std::nullopt};
  Platform::ScopedEnvironment documents_{"XDG_DOCUMENTS_DIR", base_.Join("docs")};
  Platform::ScopedEnvironment registry_{"HALCYON_REGISTRY_ROOT", base_.Join("reg")};
  // Declared after the environment members, so the dialog, view, engine and folder are destroyed
  // before the environment is restored.
  std::unique_ptr<Dorn::File::Testing::TempDir> dir_;
  EngineScript engine_;
  FakeView view_;
  std::unique_ptr<CMainDlg> dialog_;
};

TEST_F(MainDlgTest, InitialisationSetsTextsRangesAndTimer) {
  Open();
  EXPECT_EQ("VERDANT CROWN Updater", view_.title);
  EXPECT_EQ("Cancel", view_.cancelText);
  // An empty message and bars at 0.0 %, not the window's template texts.
  EXPECT_EQ(std::vector<std::string>{""}, view_.messages);
  EXPECT_EQ(" 0.0 %", view_.percents[0]);
  EXPECT_EQ(" 0.0 %", view_.percents[1]);
  EXPECT_TRUE(view_.timerRunning);
  // Each bar runs from 0 to 1000, so one step is 0.1 %.
  EXPECT_EQ(kTimerPeriodMs, view_.timerPeriod);
  for (Bar bar : {Bar::Check, Bar::Apply}) {
    EXPECT_EQ(std::make_pair(0, 1000), view_.ranges[FakeView::Index(bar)]);
  }
  // The marker exists as soon as initialisation succeeds, before the engine exists.
  EXPECT_TRUE(Exists(Marker()));
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_EQ(0, engine_.created);  // not before the first tick
}

// Each failed pre-check ends the dialog as failed with no timer and no engine. Where no marker was
// there to remove, a second report repeats the codes and adds 40207; the case with a marker from
// an earlier run shows only the first report.
TEST_F(MainDlgTest, FailedPreChecksReportAndEndWithoutATimer) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> reports;
    bool markerLeftBefore;
  };
  const Case cases[] = {
      {"no install folder",
       [this] { Platform::GetDefaultFileSystem().RemoveDirectory(Path("install").GetData()); },
       {Report({40200}), Report({40200, 40207})},
       false},
      {"install folder is a file",
       [this] {
         // The install folder is replaced by a plain file, so a name that merely exists is not
         // enough to pass.
         Platform::GetDefaultFileSystem().RemoveDirectory(Path("install").GetData());
         WriteRaw(Path("install"), "x");
       },
       {Report({40200}), Report({40200, 40207})},
       false},
      {"no patch list",
       [this] { Platform::GetDefaultFileSystem().Unlink(Path("patches.txt").GetData()); },
       {Report({40201}), Report({40201, 40207})},
       false},
      {"listed patch missing",
       [this] { Platform::GetDefaultFileSystem().Unlink(Path("v2.patch").GetData()); },
       {Report({40204, 40202}), Report({40204, 40202, 40207})},
       false},
      {"no version file",
       [this] { Platform::GetDefaultFileSystem().Unlink(Path("version.txt").GetData()); },
       {Report({40205}), Report({40205, 40207})},
       false},
      {"marker of an earlier run is removed",
       [this] {
         // An empty marker from an earlier run, plus a missing patch file, so that the pre-check
         // fails and the old marker must be removed.
         WriteRaw(Marker(), "");
         Platform::GetDefaultFileSystem().Unlink(Path("v1.patch").GetData());
       },
       {Report({40204, 40202})},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset gives every case fresh files, a fresh view and a fresh engine record.
    Reset();
    c.arrange();
    Open();
    EXPECT_EQ(c.reports, view_.errors);
    EXPECT_EQ(std::vector<std::string>(c.reports.size(), "VERDANT CROWN Updater"),
              view_.errorCaptions);
    EXPECT_TRUE(view_.ended);
    EXPECT_EQ(kEndFailed, view_.endCode);
    EXPECT_FALSE(view_.timerRunning);
    EXPECT_FALSE(Exists(Marker()));
    EXPECT_EQ(0, engine_.created);
    // Clean-up for the next case, even when the expectation above failed.
    Platform::GetDefaultFileSystem().Unlink(Marker().GetData());
  }
}

TEST_F(MainDlgTest, MarkerThatCannotBeCreatedIsReported) {
  Dorn::File::Testing::FaultyFileSystem faults;
  // Every open of a path containing ".updating" fails with kDenied, so creating the marker fails,
  // while the other files still open normally.
  faults.Fail(Dorn::File::Testing::FaultyFileSystem::kOpen, SystemError::kDenied, -1, ".updating");
  Platform::ScopedFileSystem scope(faults);
  Open();
  EXPECT_EQ(std::vector<std::string>({Report({40206}), Report({40206, 40207})}), view_.errors);
  EXPECT_EQ(kEndFailed, view_.endCode);
}

#ifndef _WIN32  // FIFOs, devices and symbolic links as POSIX makes them
// Things another user can plant at the names the updater reads or writes:
// each is refused with a code before the update starts, nothing waits on a
// FIFO, and nothing is created or replaced through them.
TEST_F(MainDlgTest, PlantedSpecialFilesAndLinksAreRefusedBeforeTheUpdate) {
  // Returns an arrange step that deletes the named file and plants something else in its place
  // with the given function, which must return 0.
  const auto replace = [this](const char* name, std::function<int(const std::string&)> plant) {
    return [this, name, plant] {
      Platform::GetDefaultFileSystem().Unlink(Path(name).GetData());
      ASSERT_EQ(0, plant(Path(name).ToStdString()));
    };
  };
  // Opening a FIFO for reading blocks until a writer appears, so a dialog that opened it would
  // hang this test.
  const auto fifo = [](const std::string& at) { return mkfifo(at.c_str(), 0666); };
  const auto device = [](const std::string& at) {
    // Creating a character device needs privileges; such cases are skipped below unless the test
    // runs as root.
    return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5));
  };
  // The link points at a name that does not exist; the check for "outside" below shows that
  // nothing was created through it.
  const auto danglingLink = [this](const std::string& at) {
    return symlink(Path("outside").GetData(), at.c_str());
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"version file is a device", replace("version.txt", device), {40208}},
      {"version file is a FIFO", replace("version.txt", fifo), {40208}},
      {"version file is a link", replace("version.txt", danglingLink), {40205}},
      {"patch list is a FIFO", replace("patches.txt", fifo), {40203, 40202}},
      {"listed patch is a FIFO", replace("v2.patch", fifo), {40204, 40202}},
      {"marker is a dangling link", replace("version.txt.updating", danglingLink), {40208}},
      {"marker is a FIFO", replace("version.txt.updating", fifo), {40208}},
  };
  for (const Case& c : cases) {
    // Without root, mknod fails, so device cases are skipped rather than failing at the ASSERT in
    // replace.
    if (std::string(c.name).find("device") != std::string::npos && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    Reset();
    c.arrange();
    Open();
    ASSERT_FALSE(view_.errors.empty());
    std::string expected = kReportHead;
    for (int code : c.codes) expected += "Error " + std::to_string(code) + "\r\n";
    // rfind(expected, 0) == 0 is a prefix test: the first report must begin with these codes, and
    // more lines may follow.
    EXPECT_EQ(0u, view_.errors.front().rfind(expected, 0)) << view_.errors.front();
    EXPECT_EQ(kEndFailed, view_.endCode);
    EXPECT_EQ(0, engine_.created);
    EXPECT_FALSE(Exists(Path("outside")));
    struct stat info;
    // lstat does not follow links; for the version-file cases, the planted object must still be
    // there and must not have been replaced by a regular file.
    ASSERT_EQ(0, lstat(Path("version.txt").GetData(), &info));
    if (std::string(c.name).find("version") != std::string::npos) {
      EXPECT_FALSE(S_ISREG(info.st_mode));
    }
  }
}
#endif

// Lines after the first empty one are ignored; otherwise the missing patch would fail the
// pre-check. Patches keep the list's order, here v2 before v1.
TEST_F(MainDlgTest, PatchListIsReadUpToTheFirstEmptyLine) {
  ASSERT_TRUE(WriteRaw(Path("patches.txt"), Path("v2.patch").ToStdString() + "\r\n" +
                                                Path("v1.patch").ToStdString() + "\n\r\n" +
                                                Path("missing.patch").ToStdString() + "\r\n"));
  OpenAndStart();
  ASSERT_EQ(2u, engine_.patches.size());
  EXPECT_EQ(Path("v2.patch"), engine_.patches[0].filePath);
  EXPECT_EQ(4u, engine_.patches[0].fileSize);
  // The display name is the file name without its folder and extension: "v2" for ".../v2.patch".
  EXPECT_EQ(Utf8String("v2"), engine_.patches[0].displayName);
  EXPECT_EQ(Path("v1.patch"), engine_.patches[1].filePath);
  EXPECT_EQ(3u, engine_.patches[1].fileSize);
  // The run name is the dialog's first constructor argument, and the install folder is the second.
  EXPECT_EQ(Utf8String("repo"), engine_.runName);
  EXPECT_EQ(Path("install"), engine_.installFolder);
  EXPECT_EQ(0, engine_.presetResult);
  EXPECT_TRUE(engine_.asynchronous);
}

// An empty first line gives a run with no patches; the engine still starts, and a success removes
// the marker.
TEST_F(MainDlgTest, EmptyFirstLineGivesAnEmptyRun) {
  ASSERT_TRUE(WriteRaw(Path("patches.txt"), "\r\n" + Path("v1.patch").ToStdString() + "\r\n"));
  OpenAndStart();
  EXPECT_TRUE(engine_.patches.empty());
  Finish(true);
  EXPECT_EQ(kEndSucceeded, view_.endCode);
  EXPECT_FALSE(Exists(Marker()));
}

// Each step sets the engine's phase, progress and index, then ticks. A bar position is the
// progress times 10 with the fraction dropped (45.67 gives 456), and the label is rounded to one
// decimal (" 45.7 %"). A position of -1 means that tick set no bar at all.
TEST_F(MainDlgTest, DisplayFollowsPhaseIndexAndProgress) {
  using namespace Component::Patch;
  struct Step {
    int phase;
    float check, apply;
    unsigned index;
    std::string message;  // the message line after the tick
    int checkBar, applyBar;
    std::string checkLabel, applyLabel;
    // The count shows the line is written only when the text would change, or on the first tick
    // after a pause: the repeated checking row stays at 3, while the row after the pause writes
    // the line again (5).
    size_t messageWrites;  // how often the line has been set so far
  };
  const Step steps[] = {
      {kPhaseStarting, 0, 0, 0, "", -1, -1, " 0.0 %", " 0.0 %", 2},  // the tick that starts
      {kPhaseChecking, 45.67f, 0, 0, "Checking update file v1...", 456, 0, " 45.7 %", " 0.0 %", 3},
      {kPhaseChecking, 100, 0, 0, "Checking update file v1...", 1000, 0, " 100.0 %", " 0.0 %", 3},
      {kPhaseApplying, 100, 12.34f, 0, "Installing update file v1...", 1000, 123, " 100.0 %",
       " 12.3 %", 4},
      // Paused: nothing changes on screen.
      {kPhasePaused, 50, 50, 0, "Installing update file v1...", 1000, 123, " 100.0 %", " 12.3 %",
       4},
      {kPhaseApplying, 100, 20, 0, "Installing update file v1...", 1000, 200, " 100.0 %", " 20.0 %",
       5},
      {kPhaseChecking, 60, 50, 1, "Checking update file v2...", 600, 500, " 60.0 %", " 50.0 %", 6},
      {kPhaseChecking, 70, 50, 7, "", 700, 500, " 70.0 %", " 50.0 %", 7},  // no such patch
  };
  // Open without OpenAndStart, so the first step's tick is the one that starts the engine.
  Open();
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    engine_.phase = s.phase;
    engine_.check = s.check;
    engine_.apply = s.apply;
    engine_.index = s.index;
    view_.Tick();
    EXPECT_EQ(s.message, view_.Message());
    EXPECT_EQ(s.messageWrites, view_.messages.size());
    EXPECT_EQ(s.checkBar, view_.positions[0]);
    EXPECT_EQ(s.applyBar, view_.positions[1]);
    EXPECT_EQ(s.checkLabel, view_.percents[0]);
    EXPECT_EQ(s.applyLabel, view_.percents[1]);
  }
  // One start only, however many ticks and phases follow.
  EXPECT_EQ(1, engine_.starts);
  EXPECT_FALSE(view_.ended);
}

// The end tick reads the progress once more, so the bars show where the run really ended, even
// though the previous tick saw 66.6 %.
TEST_F(MainDlgTest, LastTickShowsWhereTheRunEnded) {
  // A quick run may end between two looks at 66.6 %: the last look shows 100 %.
  OpenAndStart();
  engine_.phase = Component::Patch::kPhaseApplying;
  engine_.check = 66.6f;
  view_.Tick();
  engine_.check = 100;
  engine_.apply = 100;
  Finish(true);
  EXPECT_TRUE(view_.ended);
  EXPECT_EQ("", view_.Message());
  EXPECT_EQ(1000, view_.positions[0]);
  EXPECT_EQ(1000, view_.positions[1]);
  EXPECT_EQ(" 100.0 %", view_.percents[0]);
  EXPECT_EQ(" 100.0 %", view_.percents[1]);
}

// The lock held by the test stands in for the running game. While it is held, ticks show the
// waiting message, create no engine and ignore Cancel.
TEST_F(MainDlgTest, GameLockHeldElsewhereDelaysTheStartAndIgnoresCancel) {
  Platform::NamedObject game;
  ASSERT_EQ(Platform::NamedObject::CreateResult::Created, game.Create(kGameLockName));
  Open();
  for (int tick = 0; tick < 3; ++tick) view_.Tick();
  EXPECT_EQ("Please wait while the updater closes VERDANT CROWN.", view_.Message());
  EXPECT_EQ(0, engine_.created);
  view_.PressCancel();
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_FALSE(view_.ended);

  game.Close();
  view_.Tick();
  EXPECT_EQ(1, engine_.starts);
  // Now the dialog holds the lock until its window goes away.
  EXPECT_EQ(Platform::NamedObject::CreateResult::AlreadyExists, game.Create(kGameLockName));
  Finish(true);
  EXPECT_EQ(Platform::NamedObject::CreateResult::Created, game.Create(kGameLockName));
}

// Cancel pauses the engine first. If the pause is refused, nothing is asked. Otherwise the dialog
// asks, either answer unpauses the engine (the second entry, false), and Yes also cancels, waiting
// for the worker.
TEST_F(MainDlgTest, CancelAsksAndActsOnTheAnswer) {
  struct Case {
    const char* name;
    bool pauseResult;
    bool answer;
    std::vector<bool> pauses;
    size_t cancels;
    bool ended;
  };
  const Case cases[] = {
      {"not cancellable now", false, true, {true}, 0, false},
      {"answer no", true, false, {true, false}, 0, false},
      {"answer yes", true, true, {true, false}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    OpenAndStart();
    engine_.phase = Component::Patch::kPhaseApplying;
    engine_.pauseResult = c.pauseResult;
    view_.answer = c.answer;
    view_.PressCancel();
    EXPECT_EQ(c.pauses, engine_.pauses);
    EXPECT_EQ(c.cancels, engine_.cancels.size());
    if (c.cancels > 0) {
      EXPECT_FALSE(engine_.cancels[0]);  // waits for the worker
    }
    EXPECT_EQ(c.pauseResult ? 1u : 0u, view_.questions.size());
    if (c.pauseResult) {
      EXPECT_EQ("VERDANT CROWN Updater|Would you like to cancel the update?", view_.questions[0]);
    }
    EXPECT_EQ(c.ended, view_.ended);
    if (c.ended) {
      EXPECT_EQ(kEndCancelled, view_.endCode);
    }
    EXPECT_TRUE(view_.errors.empty());
    // Neither cancelling nor refusing removes the marker, since the update did not complete.
    EXPECT_TRUE(Exists(Marker()));  // a cancelled update stays unfinished
    // A run that was not ended by Cancel still ends normally afterwards.
    if (!c.ended) {
      Finish(true);
      EXPECT_EQ(kEndSucceeded, view_.endCode);
    }
  }
}

// A stop from outside is Cancel answered Yes without a question, also while
// the game holds its lock; a run that has ended already is reported as it ended.
TEST_F(MainDlgTest, StopRequestCancelsWithoutAskingWhateverTheState) {
  // Each case stops the dialog from outside in a different state. While it waits for the game, no
  // engine exists, so nothing is cancelled. A run that has already finished still receives one
  // cancel call but ends as it finished.
  struct Case {
    const char* name;
    bool gameRunning;
    int phase;  // of the engine once started
    int endCode;
    size_t cancels;
  };
  const Case cases[] = {
      {"waiting for the game", true, 0, kEndCancelled, 0},
      {"starting", false, Component::Patch::kPhaseStarting, kEndCancelled, 1},
      {"applying", false, Component::Patch::kPhaseApplying, kEndCancelled, 1},
      {"already finished", false, Component::Patch::kPhaseFinished, kEndSucceeded, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Platform::NamedObject game;
    if (c.gameRunning) {
      ASSERT_EQ(Platform::NamedObject::CreateResult::Created, game.Create(kGameLockName));
      Open();
      view_.Tick();
      EXPECT_FALSE(view_.cancelAvailable);
    } else {
      OpenAndStart();
      EXPECT_TRUE(view_.cancelAvailable);
      // The phase is set after the start, so the stop sees it on the running engine.
      engine_.phase = c.phase;
    }
    view_.AskToStop();
    EXPECT_TRUE(view_.ended);
    EXPECT_EQ(c.endCode, view_.endCode);
    EXPECT_EQ(c.cancels, engine_.cancels.size());
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(view_.errors.empty());
  }
}

// duringQuestion runs while the question is open: the engine is paused, so the tick changes
// nothing; then the run ends in failure. After Yes, there is nothing left to cancel, and the run's
// own failure is reported.
TEST_F(MainDlgTest, RunEndingWhileTheQuestionIsOpenLeavesNothingToCancel) {
  OpenAndStart();
  engine_.phase = Component::Patch::kPhaseApplying;
  view_.answer = true;
  view_.duringQuestion = [this] {
    view_.Tick();  // paused: nothing happens
    EXPECT_FALSE(view_.ended);
    Finish(false, {20525});
  };
  view_.PressCancel();
  EXPECT_EQ(kEndFailed, view_.endCode);
  EXPECT_TRUE(engine_.cancels.empty());
  EXPECT_EQ(std::vector<std::string>({Report({20525})}), view_.errors);
}

// Before the first tick, no engine exists, so Cancel neither asks nor ends the dialog.
TEST_F(MainDlgTest, CancelBeforeTheEngineExistsDoesNothing) {
  Open();
  view_.PressCancel();
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_FALSE(view_.ended);
}

// The marker stays only when a run fails after a check passed. A success, a failure before any
// check, a failure after a failed check or a refused start removes it.
TEST_F(MainDlgTest, EndingsKeepOrRemoveTheMarker) {
  struct Case {
    const char* name;
    bool startResult;
    std::optional<bool> lastCheckPassed;  // nothing: no check result arrived
    bool succeeded;
    std::deque<int> runErrors;
    bool removeMarkerFirst;
    std::vector<std::string> reports;
    bool markerAfter;
  };
  const Case cases[] = {
      {"success", true, true, true, {}, false, {}, false},
      {"failure after a failed check",
       true,
       false,
       false,
       {20603, 20540},
       false,
       {Report({20603, 20540})},
       false},
      {"failure before any check",
       true,
       std::nullopt,
       false,
       {20525},
       false,
       {Report({20525})},
       false},
      {"failure after a passed check",
       true,
       true,
       false,
       {20, 19900, 10704},
       false,
       {Report({20, 19900, 10704})},
       true},
      {"start refused", false, std::nullopt, false, {}, false, {Report({20520})}, false},
      {"success but the marker is gone", true, true, true, {}, true, {Report({40207})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    engine_.startResult = c.startResult;
    Open();
    // This tick starts the engine; a refused start ends the dialog at once with report 20520.
    view_.Tick();
    if (c.lastCheckPassed) {
      ApplyCheckResult result;
      result.applyResult = *c.lastCheckPassed;
      // OnPatchChecked returns the check's applyResult, and the dialog records whether the last
      // check passed.
      EXPECT_EQ(*c.lastCheckPassed,
                dialog_->OnPatchChecked("repo", dialog_->GetPatches()[0], 0, result));
    }
    // A success that finds no marker to remove ends as failed with 40207 (see expectSuccess).
    if (c.removeMarkerFirst) Platform::GetDefaultFileSystem().Unlink(Marker().GetData());
    if (c.startResult) Finish(c.succeeded, c.runErrors);
    EXPECT_TRUE(view_.ended);
    const bool expectSuccess = c.succeeded && !c.removeMarkerFirst;
    EXPECT_EQ(expectSuccess ? kEndSucceeded : kEndFailed, view_.endCode);
    EXPECT_EQ(c.reports, view_.errors);
    EXPECT_EQ(c.markerAfter, Exists(Marker()));
    EXPECT_FALSE(view_.timerRunning);
    // Every ending destroys the engine.
    EXPECT_TRUE(engine_.destroyed);
  }
}

TEST_F(MainDlgTest, NotEnoughSpaceReportNamesSizeAndDrive) {
  OpenAndStart();
  ApplyCheckResult result;
  // 3 << 29 is 1610612736 bytes, which the report shows with two decimals as "1.50GB".
  result.requiredDiskSize = 3LL << 29;  // 1.5 GiB
  EXPECT_FALSE(dialog_->OnPatchChecked("repo", dialog_->GetPatches()[0], 0, result));
  Finish(false, {20557});
  ASSERT_EQ(1u, view_.errors.size());
#ifdef _WIN32
  // On Windows, the report names the install folder's drive letter; elsewhere it names the folder
  // itself.
  const std::string drive = Path("install").ToStdString().substr(0, 1);  // the drive letter
#else
  const std::string drive = Path("install").ToStdString();  // no drive letters: the folder
#endif
  EXPECT_EQ(kReportHead +
                "Not enough free disk space. Please make sure that there is at least 1.50GB of "
                "available space on the " +
                drive + " drive.\r\n\r\nError 20557\r\n",
            view_.errors[0]);
}

TEST_F(MainDlgTest, DamagedPatchReportExplainsItself) {
  OpenAndStart();
  // These codes add an explanatory line between the head and the error lines.
  Finish(false, {20643, 20600});
  ASSERT_EQ(1u, view_.errors.size());
  EXPECT_EQ(kReportHead +
                "Update files corrupted. If the problem persists, please run a disk check."
                "\r\n\r\nError 20643\r\nError 20600\r\n",
            view_.errors[0]);
}

// A successful OnPatchDone for index i removes from the list, and deletes, every patch up to and
// including i, and writes i + 1 as the version. Skipping from index 0 to 2 therefore empties the
// list, writes "3" and deletes both v2 and x3.
TEST_F(MainDlgTest, PatchDoneKeepsTheUpdateStateFiles) {
  ASSERT_TRUE(WriteRaw(Path("x3.patch"), "three"));
  ASSERT_TRUE(WriteRaw(Path("patches.txt"), Path("v1.patch").ToStdString() + "\r\n" +
                                                Path("v2.patch").ToStdString() + "\r\n" +
                                                Path("x3.patch").ToStdString() + "\r\n"));
  OpenAndStart();
  const std::vector<PatchInstallContext>& patches = dialog_->GetPatches();
  ASSERT_EQ(3u, patches.size());

  EXPECT_TRUE(dialog_->OnPatchDone("repo", patches[0], 0, true));
  EXPECT_EQ(Path("v2.patch").ToStdString() + "\r\n" + Path("x3.patch").ToStdString() + "\r\n",
            ReadRaw(Path("patches.txt")));
  EXPECT_EQ("1", ReadRaw(Path("version.txt")));
  EXPECT_FALSE(Exists(Path("v1.patch")));
  EXPECT_TRUE(Exists(Path("v2.patch")));

  EXPECT_TRUE(dialog_->OnPatchDone("repo", patches[2], 2, true));
  EXPECT_EQ("", ReadRaw(Path("patches.txt")));
  EXPECT_EQ("3", ReadRaw(Path("version.txt")));
  EXPECT_FALSE(Exists(Path("v2.patch")));
  EXPECT_FALSE(Exists(Path("x3.patch")));
}

// A failed patch lets the run go on only when the error ring holds 20524 alone; any other code, an
// extra code or an empty ring stops it. The state files stay untouched either way.
TEST_F(MainDlgTest, FailedPatchGoesOnOnlyForUnresolvedEntries) {
  OpenAndStart();
  const PatchInstallContext& patch = dialog_->GetPatches()[0];
  struct Case {
    std::deque<int> ring;
    bool goOn;
  };
  const Case cases[] = {
      {{20524}, true},
      {{20643}, false},
      {{20524, 20520}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // Replaces the error ring with this case's codes, which OnPatchDone then inspects.
    Dorn::Error::RestoreErrors(c.ring);
    EXPECT_EQ(c.goOn, dialog_->OnPatchDone("repo", patch, 0, false));
  }
  EXPECT_EQ("0", ReadRaw(Path("version.txt")));
  EXPECT_TRUE(Exists(Path("v1.patch")));
}

// The version file is written before the list: whichever write fails, the
// list still names the patch (applying it again changes nothing) and the
// patch file stays.
TEST_F(MainDlgTest, PatchDoneStopsWhenTheStateFilesCannotBeWritten) {
  // The "version.txt" case keeps "0". In the "patches.txt" case the version has already become "1"
  // while the list is unchanged.
  OpenAndStart();
  const PatchInstallContext& patch = dialog_->GetPatches()[0];
  const std::string list = ReadRaw(Path("patches.txt"));
  struct Case {
    const char* failing;
    const char* version;
  };
  const Case cases[] = {{"version.txt", "0"}, {"patches.txt", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    {
      // The faults last only inside this block, so the reads below use the real file system.
      Dorn::File::Testing::FaultyFileSystem faults;
      faults.Fail(Dorn::File::Testing::FaultyFileSystem::kOpen, SystemError::kIo, -1, c.failing);
      Platform::ScopedFileSystem scope(faults);
      EXPECT_FALSE(dialog_->OnPatchDone("repo", patch, 0, true));
    }
    EXPECT_EQ(c.version, ReadRaw(Path("version.txt")));
    EXPECT_EQ(list, ReadRaw(Path("patches.txt")));
    EXPECT_TRUE(Exists(Path("v1.patch")));
  }
}

// A stop after the list was rewritten but before the applied patch files were
// deleted (here their deletion fails) must not leave them for good: the next
// start deletes what the list no longer names.
TEST_F(MainDlgTest, AppliedPatchFilesLeftByAStopAreDeletedAtTheNextStart) {
  // Deleting v1.patch fails, yet OnPatchDone still returns true with the list already rewritten.
  // Destroying the dialog stands in for the stop, and the next Open deletes the file that the list
  // no longer names, without leaving a "patches.txt.applied" file.
  OpenAndStart();
  {
    Dorn::File::Testing::FaultyFileSystem faults;
    faults.Fail(Dorn::File::Testing::FaultyFileSystem::kUnlink, SystemError::kIo, -1, "v1.patch");
    Platform::ScopedFileSystem scope(faults);
    EXPECT_TRUE(dialog_->OnPatchDone("repo", dialog_->GetPatches()[0], 0, true));
  }
  ASSERT_TRUE(Exists(Path("v1.patch")));
  ASSERT_EQ(Path("v2.patch").ToStdString() + "\r\n", ReadRaw(Path("patches.txt")));
  dialog_.reset();

  Open();
  EXPECT_FALSE(Exists(Path("v1.patch")));
  EXPECT_TRUE(Exists(Path("v2.patch")));
  EXPECT_FALSE(Exists(Path("patches.txt.applied")));
  EXPECT_EQ(1u, dialog_->GetPatches().size());
}

// Ending the loop while the engine is busy cancels it once, waiting for the worker, destroys it
// and releases the game lock.
TEST_F(MainDlgTest, DestroyingTheWindowStopsABusyEngine) {
  OpenAndStart();
  engine_.phase = Component::Patch::kPhaseApplying;
  view_.EndLoop(kEndCancelled);
  EXPECT_EQ(std::vector<bool>({false}), engine_.cancels);
  EXPECT_TRUE(engine_.destroyed);
  Platform::NamedObject game;
  EXPECT_EQ(Platform::NamedObject::CreateResult::Created, game.Create(kGameLockName));
}

}  // namespace
}  // namespace App
