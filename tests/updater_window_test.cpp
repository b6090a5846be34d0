// halcyon-updater with its window on a private X server: real updates of a
// sample install, watched through screen captures as a user would see them.
// A wanted moment is held still with SIGSTOP, checked pixel by pixel and saved
// as a PNG into HALCYON_SCREENSHOT_DIR (default: build/bin/screenshots);
// docs/checking.png, applying.png, japanese.png and error_report.png are made
// this way.
#include <gtest/gtest.h>  // before Xlib, whose headers define None

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "platform/ui/x11_display_test_support.h"
#include "tests/program.h"
#include "tests/sample_tree.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;
namespace Testing = Platform::Ui::Testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kBin = HALCYON_BIN_DIR;
const std::string kGameLock = "9886CF73-9024-494e-831C-6EC221E8A8DB";
// The patch's name is shown in the message line; applied, it makes the version
// its name without the first letter.
const std::string kPatchName = "v1002";
const std::string kOldVersion = "1001";
const std::string kNewVersion = "1002";
// Data that does not compress, stored as is in the patch: each file is an
// entry that moves the bars a step.
constexpr int kBulkFiles = 48;
constexpr size_t kBulkFileBytes = 512 << 10;
// The window looks at its engine every 100 ms by the clock. After a longer
// stop its look is overdue, and an event that wakes its loop brings it at the
// start of the next slice (a stopped wait would resume with the time it had
// left, as if the stop had not been).
constexpr milliseconds kStopBetweenSlices{120};
// How long the updater runs between two looks, one length per attempt: a
// pass that went by within a slice is tried again with shorter ones.
constexpr std::chrono::microseconds kSlices[] = {std::chrono::microseconds(4000),
                                                 std::chrono::microseconds(2000),
                                                 std::chrono::microseconds(1000)};
// Long enough for a started follow-on module to have written its file.
constexpr milliseconds kNothingStartedWait{1500};

// The old and the new version of the sample install and the patch between
// them, made once for all tests.
class Release {
 public:
  Release() {
    root_ = fs::temp_directory_path() / ("halcyon-window-release-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (int v = 0; v <= 1; ++v) {
      ok_ = ok_ && WriteSampleTree(Tree(v), v, SampleTreeOptions{}) && WriteBulk(Tree(v), v);
    }
    ok_ = ok_ && Run({kBin + "/diravor", "create", "--from", Tree(0), Tree(1), Patch()}, {},
                     (root_ / "create").string()) == 0;
  }
  ~Release() { fs::remove_all(root_); }

  bool Ok() const { return ok_; }
  std::string Tree(int v) const { return (root_ / ("v" + std::to_string(v))).string(); }
  std::string Patch() const { return (root_ / (kPatchName + ".patch")).string(); }

 private:
  static bool WriteBulk(const fs::path& tree, int version) {
    std::mt19937_64 random(version);
    std::vector<uint64_t> words(kBulkFileBytes / sizeof(uint64_t));
    fs::create_directories(tree / "data/packs");
    for (int i = 0; i < kBulkFiles; ++i) {
      for (uint64_t& word : words) word = random();
      std::ofstream out(tree / "data/packs" / ("pack" + std::to_string(i) + ".dat"),
                        std::ios::binary);
      out.write(reinterpret_cast<const char*>(words.data()), kBulkFileBytes);
      if (!out) return false;
    }
    return true;
  }

  fs::path root_;
  bool ok_ = true;
};

// Stands in for the running game: holds the game lock until released. The
// descriptor is not inherited, so the updater started meanwhile does not
// hold the lock too.
class GameLock {
 public:
  explicit GameLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~GameLock() { Release(); }
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  bool Held() const { return held_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

// One update of a fresh copy of the old version, in folders of its own.
class UpdateRun {
 public:
  UpdateRun(const Release& release, const fs::path& root, const std::string& language)
      : release_(release), root_(root), language_(language) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "locks");
    fs::copy(release_.Tree(0), Install(), fs::copy_options::recursive);
    fs::copy_file(release_.Patch(), PatchFile());
    WriteText(PatchList(), PatchFile() + "\r\n");
    WriteText(VersionFile(), kOldVersion);
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Install() const { return Path("install"); }
  std::string PatchFile() const { return Path(kPatchName + ".patch"); }
  std::string PatchList() const { return Path("patches.txt"); }
  std::string VersionFile() const { return Path("version.txt"); }
  std::string Marker() const { return VersionFile() + ".updating"; }
  std::string EchoFile() const { return Path("echo.txt"); }
  std::string GameLockFile() const { return Path("locks/" + kGameLock + ".lock"); }

  void DamagePatch() {
    std::string bytes = ReadFile(PatchFile());
    bytes[bytes.size() / 2] ^= 0x01;
    WriteText(PatchFile(), bytes);
  }

  // Starts the updater as the launcher would, with its window on `display`.
  bool Start(const std::string& display) {
    const std::string block = EncodeArgumentBlock(
        {"Repository=live", "InstallDir=" + Install(), "PatchList=" + PatchList(),
         "VersionFile=" + VersionFile(), "StoreDir=" + Path("store"),
         "RebootModule=" + kBin + "/halcyon-echo-module", "RebootArgs=LANG en"},
        Path("argblock"));
    if (block.empty()) return false;
    Program::Environment environment = UpdaterEnvironment(root_.string());
    environment["HALCYON_UI"] = "gui";
    environment["DISPLAY"] = display;
    environment["LANG"] = language_;
    updater_ = std::make_unique<Program>(std::vector<std::string>{kBin + "/halcyon-updater", block},
                                         environment, Path("updater"));
    return updater_->Start();
  }

  Program& Updater() { return *updater_; }

  // Waits for the updater's end; its exit code is 0 whatever happened.
  void ExpectEnd() {
    int status = -1;
    ASSERT_TRUE(updater_->Wait(120000, &status)) << "the updater did not end";
    EXPECT_EQ(0, status) << updater_->Stderr();
  }

  void ExpectUpdated() {
    ExpectEnd();
    EXPECT_EQ("", CompareTrees(release_.Tree(1), Install()));
    EXPECT_EQ(kNewVersion, ReadFile(VersionFile()));
    EXPECT_EQ("", ReadFile(PatchList()));
    EXPECT_FALSE(fs::exists(PatchFile()));
    EXPECT_FALSE(fs::exists(Marker()));
    EXPECT_TRUE(WaitForFile(EchoFile(), 10000)) << "the follow-on module was not started";
  }

  void ExpectUntouched() {
    ExpectEnd();
    EXPECT_EQ("", CompareTrees(release_.Tree(0), Install()));
    EXPECT_EQ(kOldVersion, ReadFile(VersionFile()));
    EXPECT_EQ(PatchFile() + "\r\n", ReadFile(PatchList()));
    EXPECT_TRUE(fs::exists(PatchFile()));
    // The check failed before anything was written: no update is half done.
    EXPECT_FALSE(fs::exists(Marker()));
    std::this_thread::sleep_for(kNothingStartedWait);
    EXPECT_FALSE(fs::exists(EchoFile())) << "the follow-on module was started";
  }

 private:
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  const Release& release_;
  fs::path root_;
  std::string language_;
  std::unique_ptr<Program> updater_;
};

// Dark pixels in an area, and how far they reach from left to right.
struct Ink {
  int count = 0;
  int left = INT_MAX, right = INT_MIN;
  int Width() const { return count ? right - left + 1 : 0; }
};

Ink InkIn(const Testing::Picture& picture, const Testing::Rect& area) {
  Ink ink;
  for (int y = area.y; y < area.y + area.h; ++y) {
    for (int x = area.x; x < area.x + area.w; ++x) {
      if (!Testing::IsInk(picture.At(x, y))) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

// The rows of an area that hold ink, counted as lines of text.
int TextLines(const Testing::Picture& picture, const Testing::Rect& area) {
  int lines = 0;
  bool inLine = false;
  for (int y = area.y; y < area.y + area.h; ++y) {
    const bool ink = InkIn(picture, {area.x, y, area.w, 1}).count > 0;
    lines += ink && !inLine;
    inLine = ink;
  }
  return lines;
}

// A progress bar: the white or green inside of its sunken box.
struct Bar {
  Testing::Rect inside;
  int filled = 0;  // green pixels along its middle row

  bool Empty() const { return filled == 0; }
  bool Full() const { return filled >= inside.w; }
  bool Partial() const { return !Empty() && !Full(); }
};

// White, or the bright green of the fill (its darker rim covers the box's edge).
bool IsBarInside(const uint8_t* p) {
  return (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) || (Testing::IsBarGreen(p) && p[1] >= 160);
}

// What the main dialog shows: a message line above two bars with their
// percentages, and the Cancel button below them.
struct DialogReading {
  std::vector<Bar> bars;  // top to bottom
  Ink message;
  std::vector<Ink> percents;
  Ink button;

  bool IsDialog() const {
    return bars.size() == 2 && bars[0].inside.h < 20 && bars[1].inside.h < 20;
  }
};

DialogReading ReadDialog(const Testing::Picture& picture, const Testing::Rect& client) {
  DialogReading reading;
  // A bar is a band of rows whose longest bar-coloured run spans half the window.
  for (int y = client.y; y < client.y + client.h; ++y) {
    int bestX = 0, bestW = 0;
    for (int x = client.x, run = 0; x < client.x + client.w; ++x) {
      run = IsBarInside(picture.At(x, y)) ? run + 1 : 0;
      if (run > bestW) {
        bestW = run;
        bestX = x - run + 1;
      }
    }
    if (bestW == 0 || bestW < client.w / 2) continue;
    Testing::Rect* last = reading.bars.empty() ? nullptr : &reading.bars.back().inside;
    if (last && last->y + last->h == y) {
      // The fill's top row starts a pixel further left than the white's.
      const int right = std::max(last->x + last->w, bestX + bestW);
      last->x = std::min(last->x, bestX);
      last->w = right - last->x;
      ++last->h;
    } else {
      reading.bars.push_back({{bestX, y, bestW, 1}});
    }
  }
  if (reading.bars.empty()) return reading;
  for (Bar& bar : reading.bars) {
    const int middle = bar.inside.y + bar.inside.h / 2;
    for (int x = bar.inside.x; x < bar.inside.x + bar.inside.w; ++x) {
      bar.filled += Testing::IsBarGreen(picture.At(x, middle));
    }
    const int right = bar.inside.x + bar.inside.w + 2;
    reading.percents.push_back(
        InkIn(picture, {right, bar.inside.y - 2, client.x + client.w - right, bar.inside.h + 4}));
  }
  const int top = reading.bars.front().inside.y - 4;  // above the bar's box
  reading.message = InkIn(picture, {client.x, client.y, client.w, top - client.y});
  const Testing::Rect& lastBar = reading.bars.back().inside;
  const int below = lastBar.y + lastBar.h + 2;
  reading.button = InkIn(picture, {client.x, below, client.w, client.y + client.h - below});
  return reading;
}

// What the error report shows: its red badge and its text.
struct BoxReading {
  int badge = 0;  // red pixels
  Ink text;
  int lines = 0;  // of text on the white part above the button
};

BoxReading ReadBox(const Testing::Picture& picture, const Testing::Rect& client) {
  BoxReading reading;
  for (int y = client.y; y < client.y + client.h; ++y) {
    for (int x = client.x; x < client.x + client.w; ++x) {
      const uint8_t* p = picture.At(x, y);
      reading.badge += p[0] > 150 && p[1] < 90 && p[2] < 90;
    }
  }
  reading.text = InkIn(picture, client);
  int white = 0;
  while (white < client.h && picture.At(client.x, client.y + white)[2] >= 250) ++white;
  reading.lines = TextLines(picture, {client.x, client.y, client.w, white});
  return reading;
}

// The updater's windows as the screen shows them.
struct Sight {
  Testing::Picture picture;  // every window with its frame
  std::optional<Testing::TopLevel> dialogWindow;
  DialogReading dialog;
  std::optional<Testing::TopLevel> boxWindow;
  BoxReading box;
};

// IPAGothic at 9 points (12 pixels) gives each half-width character 6 pixels
// and each full-width one 12.
int TextWidthInIpaGothic(const std::string& utf8) {
  int width = 0;
  for (const unsigned char c : utf8) {
    if (c < 0x80) width += 6;
    if (c >= 0xC0) width += 12;  // the first byte of a (here always full-width) character
  }
  return width;
}

class UpdaterWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Testing::XServer& server = Testing::TestXServer();
    if (!server.Running()) return;
    display_ = Testing::OpenWatchingDisplay(server.Display());
    if (!display_) return;
    framed_ = server.WaitForWindowManager(display_);
    Testing::PaintDesktop(display_);
    release_ = new Release();
  }
  static void TearDownTestSuite() {
    delete release_;
    release_ = nullptr;
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(release_->Ok()) << "the sample release could not be built";
    root_ = fs::temp_directory_path() / ("halcyon-window-e2e-" + std::to_string(getpid()));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<UpdateRun> NewRun(const std::string& language) {
    return std::make_unique<UpdateRun>(*release_, root_ / ("run" + std::to_string(++runs_)),
                                       language);
  }

  bool Start(UpdateRun& run) { return run.Start(Testing::TestXServer().Display()); }

  // Captures the updater's windows; `still` waits until the picture stops
  // changing, as drawing sent just before a stop may still reach the screen.
  static std::optional<Sight> Look(bool still) {
    const std::vector<Testing::TopLevel> windows = Testing::TopLevelWindows(display_);
    if (windows.empty()) return std::nullopt;
    Testing::Rect area = windows.front().frame;
    for (const Testing::TopLevel& window : windows) area = Testing::Union(area, window.frame);
    Sight sight;
    sight.picture = Testing::Capture(display_, area);
    for (int i = 0; still && i < 50; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
      Testing::Picture again = Testing::Capture(display_, area);
      if (again == sight.picture) break;
      sight.picture = std::move(again);
    }
    if (sight.picture.rgb.empty()) return std::nullopt;
    for (const Testing::TopLevel& window : windows) {
      const Testing::Rect client = Testing::Intersection(window.clientArea, sight.picture.area);
      DialogReading dialog = ReadDialog(sight.picture, client);
      BoxReading box = ReadBox(sight.picture, client);
      if (dialog.IsDialog()) {
        sight.dialogWindow = window;
        sight.dialog = std::move(dialog);
      } else if (box.badge > 0) {
        sight.boxWindow = window;
        sight.box = box;
      }
    }
    return sight;
  }

  // Looks again and again until `wanted` holds, the updater has ended or
  // `limit` has passed.
  static std::optional<Sight> WaitFor(Program& updater, seconds limit,
                                      const std::function<bool(const Sight&)>& wanted) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && updater.Running()) {
      std::optional<Sight> sight = Look(false);
      if (sight && wanted(*sight)) {
        sight = Look(true);  // the finished drawing of that moment
        if (sight && wanted(*sight)) return sight;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

  static void Freeze(Program& updater) {
    updater.Signal(SIGSTOP);
    for (int i = 0; i < 1000 && !Stopped(updater.Id()); ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  // Whether every thread of the process has stopped (or it has ended).
  static bool Stopped(int pid) {
    std::error_code error;
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      const std::string stat = ReadFile((task.path() / "stat").string());
      const size_t end = stat.rfind(')');
      if (end != std::string::npos && end + 2 < stat.size() &&
          std::string("tTZX").find(stat[end + 2]) == std::string::npos) {
        return false;
      }
    }
    return true;
  }

  static void WritePicture(const Testing::Picture& picture, const std::string& name) {
    const std::string path = Testing::ScreenshotDirectory() + "/" + name + ".png";
    EXPECT_TRUE(Testing::WritePng(picture, path)) << path;
  }

  static Display* display_;
  static bool framed_;
  static inline bool waitingShown_ = false;
  static Release* release_;
  fs::path root_;
  int runs_ = 0;
};

Display* UpdaterWindowTest::display_ = nullptr;
bool UpdaterWindowTest::framed_ = false;
Release* UpdaterWindowTest::release_ = nullptr;

enum class Pass { Check, Apply };

struct Moment {
  const char* name;      // of the picture
  const char* language;  // the user's
  Pass pass;
  const char* message;  // the message line then
};

const Moment kMoments[] = {
    {"checking", "en_US.UTF-8", Pass::Check, "Checking update file v1002..."},
    {"applying", "en_US.UTF-8", Pass::Apply, "Installing update file v1002..."},
    {"japanese", "ja_JP.UTF-8", Pass::Check, "アップデートファイルv1002をチェックしています。"},
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

// The check bar runs during the check pass, the apply bar during the apply pass.
bool Shows(const DialogReading& dialog, Pass pass) {
  if (pass == Pass::Check) return dialog.bars[0].Partial() && dialog.bars[1].Empty();
  return dialog.bars[0].Full() && dialog.bars[1].Partial();
}

bool HasGoneBy(const DialogReading& dialog, Pass pass) {
  if (pass == Pass::Check) return dialog.bars[0].Full() || !dialog.bars[1].Empty();
  return dialog.bars[1].Full();
}

class UpdaterWindowPassTest : public UpdaterWindowTest,
                              public ::testing::WithParamInterface<Moment> {
 protected:
  // Lets the frozen updater run in slices and looks at its window between
  // them, until the window shows the pass in progress. Nothing when the pass
  // went by unseen or the window has gone.
  std::optional<Sight> StepInto(Program& updater, Pass pass, std::chrono::microseconds slice) {
    const auto deadline = Clock::now() + seconds(150);
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(kStopBetweenSlices);
      std::optional<Sight> sight = Look(true);
      if (!sight || !sight->dialogWindow || HasGoneBy(sight->dialog, pass)) return std::nullopt;
      if (Shows(sight->dialog, pass)) return sight;
      Testing::Nudge(display_, sight->dialogWindow->client);
      updater.Signal(SIGCONT);
      std::this_thread::sleep_for(slice);
      Freeze(updater);
    }
    return std::nullopt;
  }
};

TEST_P(UpdaterWindowPassTest, ShowsThePassInProgressAndFinishesTheUpdate) {
  const Moment& moment = GetParam();
  std::optional<Sight> caught;
  for (const std::chrono::microseconds slice : kSlices) {
    SCOPED_TRACE("slices of " + std::to_string(slice.count()) + " microseconds");
    std::unique_ptr<UpdateRun> run = NewRun(moment.language);
    // While the game runs the window waits with empty bars: the pass starts
    // only when the updater has been stopped and the lock released.
    GameLock game(run->GameLockFile());
    ASSERT_TRUE(game.Held());
    ASSERT_TRUE(Start(*run));
    const std::optional<Sight> waiting = WaitFor(
        run->Updater(), seconds(60),
        [](const Sight& sight) { return sight.dialogWindow && sight.dialog.message.count > 50; });
    ASSERT_TRUE(waiting) << "no window: " << run->Updater().Stderr();
    if (moment.pass == Pass::Check && std::string(moment.language) == "en_US.UTF-8" &&
        !waitingShown_) {
      // Empty bars labelled 0.0 %, not the template's 100.0 %: a narrow figure on each.
      for (const Ink& percent : waiting->dialog.percents) {
        EXPECT_GT(percent.count, 20) << "a percentage is drawn while waiting";
        EXPECT_LT(percent.Width(), TextWidthInIpaGothic("100.0 %") - 6) << "not 100.0 %";
      }
      EXPECT_TRUE(waiting->dialog.bars[0].Empty() && waiting->dialog.bars[1].Empty());
      WritePicture(waiting->picture, "waiting");
      waitingShown_ = true;
    }
    Freeze(run->Updater());
    game.Release();
    caught = StepInto(run->Updater(), moment.pass, slice);
    run->Updater().Signal(SIGCONT);
    run->ExpectUpdated();
    if (caught || HasFatalFailure()) break;
  }
  ASSERT_TRUE(caught) << "the pass went by unseen in every run";

  const DialogReading& dialog = caught->dialog;
  // The message line holds the expected text: as wide as it is in the
  // dialog's font, give or take the glyphs' side bearings.
  const int textWidth = TextWidthInIpaGothic(moment.message);
  EXPECT_GE(dialog.message.Width(), textWidth - 12) << moment.message;
  EXPECT_LE(dialog.message.Width(), textWidth) << moment.message;
  for (const Ink& percent : dialog.percents)
    EXPECT_GT(percent.count, 20) << "a percentage is drawn";
  EXPECT_GT(dialog.button.count, 20) << "the Cancel button's text is drawn";
  if (framed_) {
    EXPECT_GT(caught->dialogWindow->frame.h, caught->dialogWindow->clientArea.h)
        << "the window manager adds a title bar";
  }
  WritePicture(caught->picture, moment.name);
}

INSTANTIATE_TEST_SUITE_P(Moments, UpdaterWindowPassTest, ::testing::ValuesIn(kMoments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindowTest, DamagedPatchShowsTheErrorReportAndChangesNothing) {
  std::unique_ptr<UpdateRun> run = NewRun("en_US.UTF-8");
  run->DamagePatch();
  ASSERT_TRUE(Start(*run));
  const std::optional<Sight> report = WaitFor(run->Updater(), seconds(120), [](const Sight& sight) {
    return sight.boxWindow && sight.box.badge > 100 && sight.box.text.count > 300;
  });
  ASSERT_TRUE(report) << "no error report: " << run->Updater().Stderr();
  // The heading, the damaged-files paragraph (two lines) and at least one error code.
  EXPECT_GE(report->box.lines, 4);
  WritePicture(report->picture, "error_report");

  // The report stays until the user closes it, as with its close box.
  Testing::CloseWindow(display_, report->boxWindow->client);
  run->ExpectUntouched();
}

}  // namespace
}  // namespace Testing
