/*
 * Exercises the updater's process wrapper without a real dialog: reading the seven argument
 * values, launching the follow-on module, and the start-up failures that must end a run before the
 * view factory is asked for a window. Arguments go in as blocks built by BlockOf, and the
 * follow-on module is a shell script whose report Received reads back.
 */
#include "app/win_halcyon_updater_app.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "config/argument_block.h"
#include "foundation/file/file_test_support.h"
#include "platform/named_object.h"
#include "platform/scoped_environment.h"

namespace App {
namespace {

using Dorn::File::Testing::ReadRaw;
using Dorn::File::Testing::WriteRaw;
using Dorn::Misc::Utf8String;
using Entries = std::map<std::string, std::string>;

// Keys come from a std::map, so they are set in sorted order.
std::string BlockOf(const Entries& entries) {
  Config::ArgumentBlock block;
  for (const auto& [key, value] : entries) block.Set(key, value);
  return block.Serialize();
}

class WinHalcyonUpdaterAppTest : public ::testing::Test {
 protected:
  void TearDown() override { signal(SIGCHLD, SIG_DFL); }

  // A follow-on module that leaves its argument and its working directory
  // in a file that appears whole.
  Utf8String WriteModule() {
    const std::string report = dir_.Path("received").ToStdString();
    const Utf8String module = dir_.Path("module/start.sh");
    Platform::GetDefaultFileSystem().MakeDirectory(dir_.Path("module").GetData());
    // The script writes its first argument and its working folder to a .part file and then renames
    // it, so Received, which waits only for the name to exist, never reads half a report.
    WriteRaw(module, "#!/bin/sh\n{ echo \"$1\"; pwd; } > '" + report + ".part'\nmv '" + report +
                         ".part' '" + report + "'\n");
    Dorn::File::Testing::Chmod(module, 0755);
    return module;
  }

  // The block the module received, and the folder it ran in.
  bool Received(Entries* entries, std::string* folder) {
    const Utf8String report = dir_.Path("received");
    // Waits at most 200 × 25 ms, about five seconds, for the detached module to finish.
    for (int i = 0; i < 200 && !Dorn::File::Testing::Exists(report); ++i) {
      Platform::SleepMilliseconds(25);
    }
    const std::string text = ReadRaw(report);
    const size_t line = text.find('\n');
    if (line == std::string::npos) return false;
    Config::ArgumentBlock block;
    // The block must parse and pass IsFresh; its stamp entry is then left out so the result
    // compares with the plain pairs a case expects.
    if (!block.Parse(text.substr(0, line)) || !block.IsFresh()) return false;
    entries->clear();
    for (const auto& [key, value] : block.GetEntries()) {
      if (key != Config::ArgumentBlock::kStampKey) (*entries)[key] = value;
    }
    *folder = text.substr(line + 1, text.size() - line - 2);
    // Removing the report makes the next case wait for a report of its own.
    Platform::GetDefaultFileSystem().Unlink(report.GetData());
    return true;
  }

  Dorn::File::Testing::TempDir dir_;
  // Points HALCYON_LOCK_DIR at this test's folder; the instance lock follows it, as the test that
  // points it at a plain file relies on.
  Platform::ScopedEnvironment lockDir_{"HALCYON_LOCK_DIR", dir_.Path().ToStdString()};
};

TEST_F(WinHalcyonUpdaterAppTest, ReadArgumentsKeepsTheSevenValues) {
  WinHalcyonUpdaterApp app;
  // SESSION_ID is not one of the seven keys and is dropped; RebootArgs is kept as raw text, quotes
  // included.
  app.SetCommandLine(BlockOf({{"Repository", "live"},
                              {"InstallDir", "/games/verdant crown"},
                              {"PatchList", "/games/list.txt"},
                              {"VersionFile", "/games/version.txt"},
                              {"StoreDir", "/games/store"},
                              {"RebootModule", "/games/launcher"},
                              {"RebootArgs", "SESSION_ID \"a b\""},
                              {"SESSION_ID", "ignored"}}));
  ASSERT_TRUE(app.ReadArguments());
  const Utf8String expected[] = {
      "live",         "/games/verdant crown", "/games/list.txt",   "/games/version.txt",
      "/games/store", "/games/launcher",      "SESSION_ID \"a b\""};
  const Utf8String actual[] = {app.GetRepository(),  app.GetInstallDir(), app.GetPatchList(),
                               app.GetVersionFile(), app.GetStoreDir(),   app.GetRebootModule(),
                               app.GetRebootArgs()};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(expected[i], actual[i]) << i;

  // A rejected command line changes none of them.
  for (const char* bad : {"", "dorn0001", "no block here at all"}) {
    app.SetCommandLine(bad);
    // Each bad line fails to parse and ReadArguments returns before assigning anything, so the
    // earlier values stay.
    EXPECT_FALSE(app.ReadArguments()) << bad;
    EXPECT_EQ(Utf8String("/games/verdant crown"), app.GetInstallDir());
  }
  // A missing key reads as empty; text before the tag is ignored.
  app.SetCommandLine("\"C:\\updater.exe\" " + BlockOf({{"InstallDir", "/x"}}));
  ASSERT_TRUE(app.ReadArguments());
  EXPECT_EQ(Utf8String("/x"), app.GetInstallDir());
  EXPECT_TRUE(app.GetRebootModule().IsEmpty());
}

TEST_F(WinHalcyonUpdaterAppTest, FollowUpGetsTheRebootArgsPairsInItsFolder) {
  struct Case {
    const char* rebootArgs;
    Entries entries;
  };
  // RebootArgs is split on quotes and spaces and paired up: an odd last token is dropped, and in
  // the last row the empty quoted token vanishes, so A pairs with B and 2 is left over.
  const Case cases[] = {
      {"\"A\" \"1\" \"B\" \"2\"", {{"A", "1"}, {"B", "2"}}},
      {"K1 V1 K2", {{"K1", "V1"}}},
      {"", {}},
      {"ONLY", {}},
      {"KEY1 \"a phrase with spaces\" KEY2 value2",
       {{"KEY1", "a phrase with spaces"}, {"KEY2", "value2"}}},
      {"\"A\" \"\" \"B\" \"2\"", {{"A", "B"}}},
  };
  const Utf8String module = WriteModule();
  char folder[PATH_MAX];
  // The expected folder is the module's folder resolved with realpath, the form the comparison
  // with the script's pwd output needs.
  ASSERT_NE(nullptr, realpath(dir_.Path("module").GetData(), folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rebootArgs);
    WinHalcyonUpdaterApp app;
    app.SetCommandLine(
        BlockOf({{"RebootModule", module.ToStdString()}, {"RebootArgs", c.rebootArgs}}));
    ASSERT_TRUE(app.ReadArguments());
    ASSERT_TRUE(app.LaunchFollowUp());
    Entries entries;
    std::string ranIn;
    ASSERT_TRUE(Received(&entries, &ranIn));
    EXPECT_EQ(c.entries, entries);
    EXPECT_EQ(folder, ranIn);
  }
}

TEST_F(WinHalcyonUpdaterAppTest, FollowUpNeedsAnExistingFile) {
  WriteModule();
  // An empty name, a missing file and a folder are all refused before anything is spawned.
  for (const Utf8String& module :
       {Utf8String(""), dir_.Path("module/missing.sh"), dir_.Path("module")}) {
    WinHalcyonUpdaterApp app;
    app.SetCommandLine(BlockOf({{"RebootModule", module.ToStdString()}, {"RebootArgs", "A B"}}));
    ASSERT_TRUE(app.ReadArguments());
    EXPECT_FALSE(app.LaunchFollowUp()) << module.GetData();
  }
}

TEST_F(WinHalcyonUpdaterAppTest, StartUpFailuresShowNoWindowAndReleaseTheInstance) {
  int views = 0;
  const auto countViews = [&views]() -> std::unique_ptr<Platform::Ui::DialogView> {
    ++views;
    return nullptr;
  };
  {
    // Holding the lock makes the app a second instance: Run ends in Initialise and still returns
    // 0.
    Platform::NamedObject running;
    ASSERT_EQ(Platform::NamedObject::CreateResult::Created, running.Create(kInstanceMutexName));
    WinHalcyonUpdaterApp second(countViews);
    EXPECT_EQ(0, second.Run(BlockOf({{"InstallDir", "/x"}})));
  }
  WinHalcyonUpdaterApp rejected(countViews);
  // A command line with no block fails in ReadArguments, after the lock was taken.
  EXPECT_EQ(0, rejected.Run("not a block"));
  EXPECT_EQ(0, views);
  Platform::NamedObject next;
  // Both runs released the lock, so a new holder can take it.
  EXPECT_EQ(Platform::NamedObject::CreateResult::Created, next.Create(kInstanceMutexName));
}

// Two updaters on one install mix their files: when the instance lock
// cannot be taken at all, the run ends as a second instance does.
TEST_F(WinHalcyonUpdaterAppTest, AnInstanceLockThatCannotBeTakenEndsTheRun) {
  // A plain file where the lock folder should be makes the lock impossible to create.
  ASSERT_TRUE(WriteRaw(dir_.Path("not-a-folder"), "x"));
  Platform::ScopedEnvironment lockDir("HALCYON_LOCK_DIR", dir_.Path("not-a-folder").ToStdString());
  int views = 0;
  WinHalcyonUpdaterApp app([&views]() -> std::unique_ptr<Platform::Ui::DialogView> {
    ++views;
    return nullptr;
  });
  EXPECT_EQ(0, app.Run(BlockOf({{"InstallDir", dir_.Path().ToStdString()}})));
  EXPECT_EQ(0, views);
}

}  // namespace
}  // namespace App
