/*
 * Checks the two texts a RunOutcome turns into, and how the version reached is read back from the
 * version file. Each table row pairs an outcome with the exact standard-error line and status file
 * it must give; each version-file row pairs raw file content with the version expected.
 */
#include "app/run_outcome.h"

#include <gtest/gtest.h>

#include "app/main_dlg.h"
#include "foundation/file/file_test_support.h"

namespace App {
namespace {

TEST(RunOutcomeTest, LineAndStatusFileOfEachEnding) {
  struct Case {
    RunOutcome outcome;
    std::string line;
    std::string status;
  };
  // The last row is an unreadable version file: the line keeps both spaces around the empty
  // version, and the status file leaves version= empty.
  const Case cases[] = {
      {{kEndSucceeded, "3", {}},
       "halcyon-updater: updated to version 3",
       "end=1\noutcome=updated\nversion=3\nerrors=\n"},
      {{kEndCancelled, "1", {}},
       "halcyon-updater: cancelled at version 1",
       "end=2\noutcome=cancelled\nversion=1\nerrors=\n"},
      {{kEndFailed, "0", {20643, 20641, 20638}},
       "halcyon-updater: failed at version 0 with errors 20643 20641 20638",
       "end=100\noutcome=failed\nversion=0\nerrors=20643 20641 20638\n"},
      {{kEndFailed, "", {40200}},
       "halcyon-updater: failed at version  with errors 40200",
       "end=100\noutcome=failed\nversion=\nerrors=40200\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, FinalLine(c.outcome));
    EXPECT_EQ(c.status, StatusFileText(c.outcome));
  }
}

TEST(RunOutcomeTest, VersionReachedIsTheVersionFileOnOneLine) {
  Dorn::File::Testing::TempDir dir;
  const struct {
    std::string content;
    std::string version;
  } cases[] = {{"3", "3"}, {"", ""}, {"2\r\n", "2"}, {"4\nkey=value", "4"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Dorn::File::Testing::WriteRaw(dir.Path("version.txt"), c.content));
    EXPECT_EQ(c.version, ReadVersionReached(dir.Path("version.txt"))) << c.content;
  }
  EXPECT_EQ("", ReadVersionReached(dir.Path("missing.txt")));
}

}  // namespace
}  // namespace App
