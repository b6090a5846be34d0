/*
 * Tests SpawnDetached by starting /bin/sh scripts that write what they observe about themselves to
 * a report file. Starts are not waited on, so each report is written under a temporary name,
 * renamed, and polled for. A table test checks the errno values of failed starts.
 */
#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

// Polls up to 200 times, 25 ms apart; if the file never appears the text is empty and the caller's
// comparison fails.
std::string ReadWhenWritten(const std::string& path) {
  // The started program writes to a temporary name and renames it when done.
  for (int i = 0; i < 200 && access(path.c_str(), F_OK) != 0; ++i) SleepMilliseconds(25);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SpawnDetachedTest : public ::testing::Test {
 protected:
  void TearDown() override { signal(SIGCHLD, SIG_DFL); }

  // A shell that runs `script` and leaves what it printed in `report`.
  bool RunShell(const std::string& script, const std::string& workingDirectory) {
    // After the -c text, "arg one" becomes the script's $0 and "two" its $1.
    const std::string report = folder_.Join("report");
    return SpawnDetached(
        "/bin/sh",
        {"-c",
         "{ " + script + "; } > '" + report + ".part'; mv '" + report + ".part' '" + report + "'",
         "arg one", "two"},
        workingDirectory);
  }

  TemporaryDirectory folder_;
};

TEST_F(SpawnDetachedTest, ProgramGetsItsArgumentsAndWorkingDirectory) {
  ASSERT_TRUE(RunShell("pwd; printf '%s|' \"$0\" \"$1\"", folder_.GetPath()));
  char resolved[PATH_MAX];
  ASSERT_NE(nullptr, realpath(folder_.GetPath().c_str(), resolved));
  EXPECT_EQ(std::string(resolved) + "\narg one|two|", ReadWhenWritten(folder_.Join("report")));
}

TEST_F(SpawnDetachedTest, ProgramLeadsASessionOfItsOwnWithDefaultSignals) {
  // Ignored here so the test can see that POSIX_SPAWN_SETSIGDEF gives the child the default back.
  signal(SIGINT, SIG_IGN);  // ignored here, but not in what is started
  // Field 6 of /proc/PID/stat is the session id; SigIgn lists ignored signals.
  ASSERT_TRUE(RunShell(
      "set -- $(cat /proc/$$/stat); echo $(( $6 == $$ )); grep SigIgn /proc/$$/status", ""));
  signal(SIGINT, SIG_DFL);
  const std::string report = ReadWhenWritten(folder_.Join("report"));
  // The first line is 1 when the shell's session id equals its own pid, that is when it leads its
  // own session.
  EXPECT_EQ(0u, report.find("1\n")) << report;
  const size_t mask = report.find("SigIgn:");
  ASSERT_NE(std::string::npos, mask) << report;
  // SigIgn is a hexadecimal mask where signal n is bit n-1; +7 skips the label "SigIgn:".
  const unsigned long long ignored = std::stoull(report.substr(mask + 7), nullptr, 16);
  EXPECT_EQ(0u, ignored & (1ull << (SIGINT - 1))) << report;
}

TEST_F(SpawnDetachedTest, FinishedProgramDoesNotStayAZombie) {
  ASSERT_TRUE(RunShell("echo $$", ""));
  const std::string pid = ReadWhenWritten(folder_.Join("report"));
  ASSERT_FALSE(pid.empty());
  const std::string proc = "/proc/" + pid.substr(0, pid.size() - 1);
  bool gone = false;
  // A finished child that nobody reaps would stay in /proc as a zombie; its entry disappearing
  // shows the kernel discarded it.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = access(proc.c_str(), F_OK) != 0;
    if (!gone) SleepMilliseconds(25);
  }
  EXPECT_TRUE(gone) << proc << " is still there";
}

TEST_F(SpawnDetachedTest, RelativeProgramWithBackslashesIsFoundFromTheCallersDirectory) {
  ASSERT_EQ(0, mkdir(folder_.Join("sub").c_str(), 0755));
  const std::string report = folder_.Join("report");
  std::ofstream(folder_.Join("sub/prog")) << "#!/bin/sh\npwd > '" << report << ".part'; mv '"
                                          << report << ".part' '" << report << "'\n";
  chmod(folder_.Join("sub/prog").c_str(), 0755);
  char previous[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  ASSERT_EQ(0, chdir(folder_.GetPath().c_str()));
  // Both paths are relative with backslashes; the program is found from the folder just entered,
  // not from sub.
  const bool started = SpawnDetached("sub\\prog", {}, "sub\\");
  // Restored before asserting, so a failed start does not leave later tests in the temporary
  // folder.
  ASSERT_EQ(0, chdir(previous));
  ASSERT_TRUE(started);
  char resolved[PATH_MAX];
  ASSERT_NE(nullptr, realpath(folder_.Join("sub").c_str(), resolved));
  EXPECT_EQ(std::string(resolved) + "\n", ReadWhenWritten(report));
}

TEST_F(SpawnDetachedTest, ReportsWhatPreventedTheStart) {
  const std::string plain = folder_.Join("plain");
  std::ofstream(plain) << "#!/bin/sh\n";
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string path;
    std::string workingDirectory;
    int error;
  };
  // A missing program or working folder gives ENOENT; a file without execute bits, or a folder,
  // gives EACCES.
  const Case cases[] = {
      {folder_.Join("missing"), "", ENOENT},
      {plain, "", EACCES},
      {folder_.GetPath(), "", EACCES},
      {"/bin/true", folder_.Join("no-such-folder"), ENOENT},
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_FALSE(SpawnDetached(c.path, {}, c.workingDirectory, &error)) << c.path;
    EXPECT_EQ(c.error, error) << c.path;
  }
}

}  // namespace
}  // namespace Platform
