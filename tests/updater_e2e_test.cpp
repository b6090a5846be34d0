// halcyon-updater run as the launcher runs it: one argument block, the
// console view, real patches made by `diravor create` from sample installs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/error/error_codes.h"
#include "tests/program.h"
#include "tests/sample_tree.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;

const std::string kBin = HALCYON_BIN_DIR;
const std::string kGameLock = "9886CF73-9024-494e-831C-6EC221E8A8DB";
const std::string kInstanceLock = "0D4BC2D8-B245-4e3a-BC65-566BE27B31A7";
constexpr int kVersions = 3;
// Long enough for a started follow-on module to have written its file.
constexpr int kNothingStartedWaitMs = 1500;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A report line as the console prints it: the code, then its meaning.
std::string ReportLine(int code) {
  return "Error " + std::to_string(code) + ": " + Dorn::Error::FindErrorCode(code)->meaning + "\n";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The console's last frame of a run that reached the end: both bars full.
std::string FullBars() {
  const std::string bar = "[" + std::string(40, '#') + "]  100.0 %";
  return bar + "  " + bar + "\n";
}

// Runs a started program in slices of a few milliseconds, each after a stop
// longer than the display's 100 ms period: every slice then begins with a look
// at the engine, so the display misses no stretch of the update longer than a
// slice, however fast the machine.
class Stepper {
 public:
  explicit Stepper(Program& program) : program_(program) { program_.Signal(SIGSTOP); }
  ~Stepper() { program_.Signal(SIGCONT); }

  // Lets the program run one slice; false once it has ended.
  bool Step() {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    if (!program_.Running()) return false;
    program_.Signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    program_.Signal(SIGSTOP);
    return true;
  }

 private:
  Program& program_;
};

// Versions 0..3 of the sample install and the patches between them, made
// once for all tests.
class Releases {
 public:
  Releases() {
    root_ = fs::temp_directory_path() / ("halcyon-e2e-releases-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    SampleTreeOptions options;
    for (int v = 0; v <= kVersions; ++v) {
      ok_ = ok_ && WriteSampleTree(Version(v), v, options);
    }
    for (int v = 1; v <= kVersions && ok_; ++v) {
      ok_ = Testing::Run(
                {kBin + "/diravor", "create", "--from", Version(v - 1), Version(v), Patch(v)}, {},
                (root_ / ("create" + std::to_string(v))).string()) == 0;
    }
  }
  ~Releases() { fs::remove_all(root_); }

  bool Ok() const { return ok_; }
  std::string Version(int v) const {
    return (root_ / ("v" + std::to_string(v) + "-tree")).string();
  }
  std::string Patch(int v) const { return (root_ / ("v" + std::to_string(v) + ".patch")).string(); }

 private:
  fs::path root_;
  bool ok_ = true;
};

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { releases_ = new Releases(); }
  static void TearDownTestSuite() { delete releases_; }

  void SetUp() override {
    ASSERT_TRUE(releases_->Ok()) << "the sample releases could not be built";
    root_ = fs::temp_directory_path() /
            ("halcyon-e2e-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "locks");
    fs::copy(releases_->Version(0), Install(), fs::copy_options::recursive);
    for (int v = 1; v <= kVersions; ++v) fs::copy_file(releases_->Patch(v), PatchFile(v));
    WritePatchList({1, 2, 3});
    WriteText(VersionFile(), "0");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Install() const { return Path("install"); }
  std::string PatchFile(int v) const { return Path("v" + std::to_string(v) + ".patch"); }
  std::string PatchList() const { return Path("patches.txt"); }
  std::string VersionFile() const { return Path("version.txt"); }
  std::string Marker() const { return VersionFile() + ".updating"; }
  std::string EchoFile() const { return Path("echo.txt"); }
  std::string StatusFile() const { return Path("status.txt"); }
  std::string LockFile(const std::string& name) const { return Path("locks/" + name + ".lock"); }

  void WritePatchList(const std::vector<int>& versions) {
    std::string text;
    for (int v : versions) text += PatchFile(v) + "\r\n";
    WriteText(PatchList(), text);
  }

  std::string Block(const std::string& installDir) {
    const std::string block = EncodeArgumentBlock(
        {"Repository=live", "InstallDir=" + installDir, "PatchList=" + PatchList(),
         "VersionFile=" + VersionFile(), "StoreDir=" + Path("store"),
         "RebootModule=" + kBin + "/halcyon-echo-module",
         "RebootArgs=SESSION_ID \"abc def\" LANG en REGION"},
        Path("argblock"));
    EXPECT_NE("", block);
    return block;
  }

  Program::Environment Environment() const {
    Program::Environment environment = UpdaterEnvironment(root_.string());
    environment["HALCYON_ANSWER"] = answer_;
    environment["HALCYON_STATUS_FILE"] = StatusFile();
    return environment;
  }

  std::unique_ptr<Program> StartUpdater(const std::string& argument, const std::string& name) {
    auto program = std::make_unique<Program>(std::vector<std::string>{updater_, argument},
                                             Environment(), Path(name));
    EXPECT_TRUE(program->Start());
    return program;
  }

  // Runs the updater to its end; its exit code must be 0 whatever happened.
  std::string RunUpdater(const std::string& argument, const std::string& name = "updater") {
    std::unique_ptr<Program> updater = StartUpdater(argument, name);
    int status = -1;
    EXPECT_TRUE(updater->Wait(300000, &status));
    EXPECT_EQ(0, status);
    return updater->Stderr();
  }

  // Stands in for the running game: holds the game lock until `hold` is
  // removed. Null when it could not take the lock.
  std::unique_ptr<Program> HoldGameLock(const std::string& hold) {
    WriteText(hold, "");
    auto game = std::make_unique<Program>(
        std::vector<std::string>{
            "/usr/bin/flock", LockFile(kGameLock), "-c",
            "touch " + Path("game-ready") + "; while [ -e " + hold + " ]; do sleep 0.05; done"},
        Program::Environment{}, Path("game"));
    if (!game->Start() || !WaitForFile(Path("game-ready"), 10000)) return nullptr;
    return game;
  }

  void ExpectNothingStarted() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kNothingStartedWaitMs));
    EXPECT_FALSE(fs::exists(EchoFile()));
  }

  void ExpectVersion(int v) {
    EXPECT_EQ("", CompareTrees(releases_->Version(v), Install()));
    EXPECT_EQ(std::to_string(v), ReadFile(VersionFile()));
  }

  // Runs diravor with these arguments; true when it succeeded.
  bool Diravor(const std::vector<std::string>& arguments, const std::string& name) {
    std::vector<std::string> argv{kBin + "/diravor"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Testing::Run(argv, {}, Path(name)) == 0;
  }

  static Releases* releases_;
  fs::path root_;
  std::optional<std::string> answer_;
  std::string updater_ = kBin + "/halcyon-updater";
};

Releases* UpdaterTest::releases_ = nullptr;

TEST_F(UpdaterTest, ThreePatchesReachTheLastVersionAndStartTheFollowOnModule) {
  const std::string screen = RunUpdater(Block(Install()));
  ExpectVersion(3);
  EXPECT_EQ("", ReadFile(PatchList()));
  for (int v = 1; v <= kVersions; ++v) EXPECT_FALSE(fs::exists(PatchFile(v))) << v;
  EXPECT_FALSE(fs::exists(Marker()));
  ASSERT_TRUE(WaitForFile(EchoFile(), 10000));
  // The odd last token of RebootArgs has no partner and is dropped.
  EXPECT_EQ("fresh=yes\nLANG=en\nSESSION_ID=abc def\n", ReadFile(EchoFile()));
  EXPECT_TRUE(Contains(screen, "VERDANT CROWN Updater\n")) << screen;
  // However quick the run, its last frame shows where it ended; then one line says how.
  EXPECT_TRUE(Contains(screen, FullBars())) << screen;
  EXPECT_TRUE(screen.ends_with("halcyon-updater: updated to version 3\n")) << screen;
  EXPECT_EQ("end=1\noutcome=updated\nversion=3\nerrors=\n", ReadFile(StatusFile()));
}

TEST_F(UpdaterTest, InterruptedUpdateResumesFromTheRewrittenPatchList) {
  // The second patch is damaged: the run stops after the first one.
  const std::string good = ReadFile(PatchFile(2));
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x5A;
  WriteText(PatchFile(2), damaged);
  const std::string firstScreen = RunUpdater(Block(Install()), "first");
  EXPECT_TRUE(Contains(firstScreen, "Error 20643")) << firstScreen;
  ExpectVersion(1);
  EXPECT_EQ(PatchFile(2) + "\r\n" + PatchFile(3) + "\r\n", ReadFile(PatchList()));
  EXPECT_FALSE(fs::exists(PatchFile(1)));
  EXPECT_FALSE(fs::exists(EchoFile()));

  WriteText(PatchFile(2), good);  // a fresh download of the second patch
  const std::string secondScreen = RunUpdater(Block(Install()), "second");
  EXPECT_FALSE(Contains(secondScreen, "v1...")) << secondScreen;
  ExpectVersion(3);
  EXPECT_EQ("", ReadFile(PatchList()));
  EXPECT_FALSE(fs::exists(Marker()));
  EXPECT_TRUE(WaitForFile(EchoFile(), 10000));
}

TEST_F(UpdaterTest, DamagedPatchIsReportedAndNothingIsStarted) {
  std::string bytes = ReadFile(PatchFile(1));
  bytes[bytes.size() / 2] ^= 0x01;
  WriteText(PatchFile(1), bytes);
  const std::string screen = RunUpdater(Block(Install()));
  EXPECT_TRUE(Contains(screen,
                       "VERDANT CROWN Updater\nAn update error has occurred.\n\n"
                       "Update files corrupted. If the problem persists, please run a disk check."
                       "\n\n"))
      << screen;
  EXPECT_TRUE(Contains(screen, ReportLine(20643))) << screen;
  const std::string status = ReadFile(StatusFile());
  EXPECT_TRUE(status.starts_with("end=100\noutcome=failed\nversion=0\nerrors=")) << status;
  EXPECT_TRUE(Contains(status, "20643")) << status;
  EXPECT_TRUE(Contains(screen, "halcyon-updater: failed at version 0 with errors ")) << screen;
  ExpectVersion(0);
  EXPECT_TRUE(fs::exists(PatchFile(1)));
  // The check failed before anything was written: the update is not half done.
  EXPECT_FALSE(fs::exists(Marker()));
  ExpectNothingStarted();
}

// A copy of the program with the publisher's key beside it, as an installer
// would place them: signed patches apply, the others are refused and listed
// in the error report, before anything of the install changes.
TEST_F(UpdaterTest, UnderATrustedKeyOnlyPatchesItSignedApply) {
  fs::create_directories(Path("program"));
  updater_ = Path("program/halcyon-updater");
  fs::copy_file(kBin + "/halcyon-updater", updater_);
  ASSERT_TRUE(Diravor({"keygen", Path("publisher.secret"), Path("publisher.pub")}, "keygen"));
  ASSERT_TRUE(Diravor({"keygen", Path("stranger.secret"), Path("stranger.pub")}, "keygen2"));
  fs::copy_file(Path("publisher.pub"), Path("program/halcyon-updater.keys"));
  for (int v = 1; v <= 2; ++v) {
    ASSERT_TRUE(Diravor({"sign", PatchFile(v), "--key", Path("publisher.secret")}, "sign"));
  }

  // The third patch is unsigned: the first two apply, the third is refused.
  std::string screen = RunUpdater(Block(Install()), "unsigned");
  EXPECT_TRUE(Contains(screen, "Error 20720: ")) << screen;
  ExpectVersion(2);
  EXPECT_TRUE(fs::exists(PatchFile(3)));
  EXPECT_FALSE(fs::exists(EchoFile()));

  ASSERT_TRUE(Diravor({"sign", PatchFile(3), "--key", Path("stranger.secret")}, "sign3"));
  screen = RunUpdater(Block(Install()), "stranger");
  EXPECT_TRUE(Contains(screen, "Error 20721: ")) << screen;
  ExpectVersion(2);

  fs::copy_file(releases_->Patch(3), PatchFile(3), fs::copy_options::overwrite_existing);
  ASSERT_TRUE(Diravor({"sign", PatchFile(3), "--key", Path("publisher.secret")}, "sign3b"));
  RunUpdater(Block(Install()), "signed");
  ExpectVersion(3);
  EXPECT_TRUE(WaitForFile(EchoFile(), 10000));
}

TEST_F(UpdaterTest, InputProblemsAreReportedTwiceWithoutAMarker) {
  struct Case {
    const char* name;
    std::function<std::string()> arrange;  // gives the install folder to name
    std::string firstCodes;
  };
  const Case cases[] = {
      {"missing install folder", [this] { return Path("no-such-install"); }, ReportLine(40200)},
      {"missing patch",
       [this] {
         fs::remove(PatchFile(2));
         return Install();
       },
       ReportLine(40204) + ReportLine(40202)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installDir = c.arrange();
    const std::string screen = RunUpdater(Block(installDir), c.name);
    const std::string head = "VERDANT CROWN Updater\nAn update error has occurred.\n\n";
    const size_t first = screen.find(head + c.firstCodes + "VERDANT CROWN Updater\n");
    EXPECT_NE(std::string::npos, first) << screen;
    EXPECT_TRUE(Contains(screen, head + c.firstCodes + ReportLine(40207))) << screen;
    EXPECT_FALSE(fs::exists(Marker()));
    ExpectVersion(0);
    ExpectNothingStarted();
  }
}

TEST_F(UpdaterTest, WaitsForTheGameLockAndGoesOnWhenItIsReleased) {
  const std::string hold = Path("game-running");
  std::unique_ptr<Program> game = HoldGameLock(hold);
  ASSERT_TRUE(game);

  std::unique_ptr<Program> updater = StartUpdater(Block(Install()), "updater");
  const std::string waiting = "Please wait while the updater closes VERDANT CROWN.\n";
  for (int i = 0; i < 500 && !Contains(updater->Stderr(), waiting); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Contains(updater->Stderr(), waiting)) << updater->Stderr();
  // Cancel does nothing now, so Ctrl-C is not offered; a stop is.
  EXPECT_FALSE(Contains(updater->Stderr(), "Ctrl-C")) << updater->Stderr();
  EXPECT_TRUE(Contains(updater->Stderr(), "Ctrl-\\: stop the update\n")) << updater->Stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(updater->Running());
  updater->Signal(SIGINT);  // Cancel does nothing while the game runs
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(updater->Running());
  ExpectVersion(0);

  fs::remove(hold);
  int status = -1;
  ASSERT_TRUE(updater->Wait(300000, &status));
  EXPECT_EQ(0, status);
  ExpectVersion(3);
  EXPECT_TRUE(WaitForFile(EchoFile(), 10000));
}

TEST_F(UpdaterTest, SecondUpdaterEndsAtOnceWithoutAWord) {
  // The first updater waits for the game, so it is surely still running.
  const std::string hold = Path("game-running");
  std::unique_ptr<Program> game = HoldGameLock(hold);
  ASSERT_TRUE(game);
  std::unique_ptr<Program> first = StartUpdater(Block(Install()), "first");
  for (int i = 0; i < 500 && !fs::exists(Marker()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(Marker()));

  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<Program> second = StartUpdater(Block(Install()), "second");
  int status = -1;
  ASSERT_TRUE(second->Wait(20000, &status));
  EXPECT_EQ(0, status);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ("", second->Stderr());
  EXPECT_TRUE(first->Running());

  fs::remove(hold);
  ASSERT_TRUE(first->Wait(300000, &status));
  ExpectVersion(3);
}

TEST_F(UpdaterTest, ArgumentThatIsNoBlockEndsSilently) {
  for (const std::string argument : {"", "garbage-without-a-tag", "dorn0001"}) {
    SCOPED_TRACE(argument);
    const std::string screen = RunUpdater(argument, "updater");
    EXPECT_EQ("", screen);
    EXPECT_FALSE(fs::exists(Marker()));
    ExpectVersion(0);
    EXPECT_TRUE(fs::exists(PatchFile(1)));
  }
  ExpectNothingStarted();
}

TEST_F(UpdaterTest, HelpAndVersionAnswerWithoutTouchingAnything) {
  const struct {
    const char* argument;
    const char* start;
  } cases[] = {{"--help", "usage: halcyon-updater BLOCK\n"}, {"--version", "halcyon-updater "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    std::unique_ptr<Program> updater = StartUpdater(c.argument, "updater");
    int status = -1;
    ASSERT_TRUE(updater->Wait(20000, &status));
    EXPECT_EQ(0, status);
    EXPECT_TRUE(updater->Stdout().starts_with(c.start)) << updater->Stdout();
    EXPECT_FALSE(fs::exists(Marker()));
    EXPECT_FALSE(fs::exists(StatusFile()));
  }
}

TEST_F(UpdaterTest, CancelAnsweredYesKeepsTheMarkerAndStartsNothing) {
  answer_ = "yes";
  std::unique_ptr<Program> updater = StartUpdater(Block(Install()), "updater");
  // Press Cancel (Ctrl-C) while the first patch is being installed, or at the
  // latest while the second is checked: a whole patch is still to come, so
  // the run cannot have ended before the press is seen.
  {
    Stepper stepper(*updater);
    while (!Contains(updater->Stderr(), "Installing update file v1") &&
           !Contains(updater->Stderr(), "update file v2") && stepper.Step()) {
    }
    updater->Signal(SIGINT);
  }
  const std::string question = "Would you like to cancel the update? [y/N] yes\n";
  int status = -1;
  ASSERT_TRUE(updater->Wait(300000, &status));
  EXPECT_EQ(0, status);
  const std::string screen = updater->Stderr();
  ASSERT_TRUE(Contains(screen, question)) << screen;
  EXPECT_FALSE(Contains(screen, "An update error has occurred.")) << screen;
  EXPECT_TRUE(fs::exists(Marker()));
  const std::string version = ReadFile(VersionFile());
  EXPECT_NE("3", version);
  EXPECT_TRUE(screen.ends_with("halcyon-updater: cancelled at version " + version + "\n"))
      << screen;
  EXPECT_EQ("end=2\noutcome=cancelled\nversion=" + version + "\nerrors=\n", ReadFile(StatusFile()));
  ExpectNothingStarted();
}

// A process manager's SIGTERM stops the update without a question, with no
// terminal to ask on; also while the updater waits for the game.
TEST_F(UpdaterTest, TerminateSignalStopsTheUpdateWithoutAQuestion) {
  for (const bool gameRunning : {true, false}) {
    SCOPED_TRACE(gameRunning ? "waiting for the game" : "installing");
    SetUp();
    const std::string hold = Path("game-running");
    std::unique_ptr<Program> game;
    if (gameRunning) {
      game = HoldGameLock(hold);
      ASSERT_TRUE(game);
    }
    std::unique_ptr<Program> updater = StartUpdater(Block(Install()), "updater");
    if (gameRunning) {
      for (int i = 0; i < 500 && !Contains(updater->Stderr(), "Please wait"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      updater->Signal(SIGTERM);
    } else {
      // As with Cancel: a whole patch is still to come when the stop is seen.
      Stepper stepper(*updater);
      while (!Contains(updater->Stderr(), "Installing update file v1") &&
             !Contains(updater->Stderr(), "update file v2") && stepper.Step()) {
      }
      updater->Signal(SIGTERM);
    }
    int status = -1;
    ASSERT_TRUE(updater->Wait(300000, &status));
    EXPECT_EQ(0, status);
    const std::string screen = updater->Stderr();
    EXPECT_FALSE(Contains(screen, "[y/N]")) << screen;
    const std::string version = ReadFile(VersionFile());
    EXPECT_NE("3", version);
    EXPECT_TRUE(screen.ends_with("halcyon-updater: cancelled at version " + version + "\n"))
        << screen;
    EXPECT_EQ("end=2\noutcome=cancelled\nversion=" + version + "\nerrors=\n",
              ReadFile(StatusFile()));
    if (gameRunning) ExpectVersion(0);
    fs::remove(hold);
    ExpectNothingStarted();
  }
}

TEST_F(UpdaterTest, GermanTextsFromTheSettingsFile) {
  WriteText(Path("documents/My Games/VERDANT CROWN Beta Version/config.lng"),
            std::string("\0\0\0\0\x02", 5));
  // The game's lock holds the updater at a German text that surely shows.
  const std::string hold = Path("game-running");
  std::unique_ptr<Program> game = HoldGameLock(hold);
  ASSERT_TRUE(game);
  std::unique_ptr<Program> updater = StartUpdater(Block(Install()), "updater");
  const std::string waiting = "Der Updater beendet nun VERDANT CROWN. Bitte warten.\n";
  for (int i = 0; i < 500 && !Contains(updater->Stderr(), waiting); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fs::remove(hold);
  int status = -1;
  ASSERT_TRUE(updater->Wait(300000, &status));
  EXPECT_EQ(0, status);
  const std::string screen = updater->Stderr();
  EXPECT_TRUE(Contains(screen, "VERDANT CROWN-Updater\n")) << screen;
  EXPECT_TRUE(Contains(screen, "Ctrl-C: Abbrechen   ")) << screen;
  EXPECT_TRUE(Contains(screen, waiting)) << screen;
  EXPECT_TRUE(Contains(screen, FullBars())) << screen;
  ExpectVersion(3);
}

}  // namespace
}  // namespace Testing
