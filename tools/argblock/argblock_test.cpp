// Runs the built argblock program the way a launcher script would.
#include <gtest/gtest.h>

#include <sstream>

#include "config/argument_block.h"
#include "config/argument_block_test_support.h"
#include "platform/process_test_support.h"

namespace {

// Starts at -1, a value no test expects, so a status that is never filled in fails every status
// check.
struct Outcome {
  int status = -1;
  std::string output;  // stdout, then stderr when asked for
};

// Wraps the argument in single quotes for the shell, and turns each embedded quote into '\''
// (close, escaped quote, reopen); for example it's becomes 'it'\''s'. Spaces and double quotes
// inside stay literal.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Builds one shell command for the built program under HALCYON_BIN_DIR. With withStderr, stderr is
// merged into the output so error text can be compared; otherwise it is discarded, so the output
// holds stdout only.
Outcome RunArgblock(const std::vector<std::string>& args, bool withStderr = false) {
  std::string command = Quote(std::string(HALCYON_BIN_DIR) + "/argblock");
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += withStderr ? " 2>&1" : " 2>/dev/null";
  Outcome outcome;
  outcome.output = Platform::Testing::RunCommand(command, &outcome.status);
  return outcome;
}

// The pairs carry spaces, double quotes, slashes, a spaced key and extra '=' signs; encode splits
// at the first '=', so "Equals==x=" is key "Equals" with value "=x=".
TEST(ArgblockProgramTest, EncodedBlockDecodesToTheSameEntries) {
  const std::vector<std::string> pairs = {
      "InstallDir=/srv/game data/install",
      "RebootModule=/opt/launcher/start",
      "RebootArgs=SESSION_ID 42 LANG \"en US\"",
      "Odd Key=a =b /c T d",
      "Equals==x=",
  };
  std::vector<std::string> encodeArgs = {"encode"};
  encodeArgs.insert(encodeArgs.end(), pairs.begin(), pairs.end());
  const Outcome encoded = RunArgblock(encodeArgs);
  ASSERT_EQ(0, encoded.status);
  ASSERT_FALSE(encoded.output.empty());
  // Encode ends its block with one newline, which is stripped so the block can be passed back as a
  // single argument.
  ASSERT_EQ('\n', encoded.output.back());
  const std::string block = encoded.output.substr(0, encoded.output.size() - 1);

  Config::ArgumentBlock parsed;
  // Parsing in-process first tells a malformed block apart from a failure inside decode.
  ASSERT_TRUE(parsed.Parse(block));
  // The time stamp is left out: only --fresh can judge it.
  const std::string expected =
      "Equals==x=\n"
      "InstallDir=/srv/game data/install\n"
      "Odd  Key=a =b /c T d\n"
      "RebootArgs=SESSION_ID 42 LANG \"en US\"\n"
      "RebootModule=/opt/launcher/start\n";
  const Outcome decoded = RunArgblock({"decode", block});
  EXPECT_EQ(0, decoded.status);
  EXPECT_EQ(expected, decoded.output);

  // A block that was just made passes --fresh and prints exactly the same lines.
  const Outcome fresh = RunArgblock({"decode", "--fresh", block});
  EXPECT_EQ(0, fresh.status);
  EXPECT_EQ(expected, fresh.output);
}

// This block is built from fixed text instead of by encode. Plain decode accepts it, and only
// --fresh rejects it, with exit status 1 and a message on stderr.
TEST(ArgblockProgramTest, StaleBlockFailsTheFreshnessCheckOnly) {
  const std::string stale = Config::Testing::BlockFromPlainText(" T =1 /A =b");
  const Outcome decoded = RunArgblock({"decode", stale});
  EXPECT_EQ(0, decoded.status);
  EXPECT_EQ("A=b\n", decoded.output);
  const Outcome fresh = RunArgblock({"decode", "--fresh", stale}, true);
  EXPECT_EQ(1, fresh.status);
  EXPECT_EQ("argblock: the block is not fresh\n", fresh.output);
}

// Text that does not parse exits with 1, not the usage status 2; stderr is captured to check the
// message.
TEST(ArgblockProgramTest, NonBlockIsRefused) {
  const Outcome outcome = RunArgblock({"decode", "no block here"}, true);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("argblock: not an argument block\n", outcome.output);
}

// Each misuse must exit with 2, and the output must begin (find returns 0) with "argblock: ", the
// problem and a newline, followed by the usage text.
TEST(ArgblockProgramTest, BadUsageExitsWithTwo) {
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "missing command"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"encode", "NoEqualsSign"}, "expected KEY=VALUE"},
      {{"decode"}, "decode takes one block, optionally after --fresh"},
      {{"decode", "--fresh"}, "decode takes one block, optionally after --fresh"},
      {{"decode", "a", "b"}, "decode takes one block, optionally after --fresh"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunArgblock(c.args, true);
    // Streaming the case's problem names the failing case in the test report.
    EXPECT_EQ(2, outcome.status) << c.problem;
    EXPECT_EQ(0u, outcome.output.find(std::string("argblock: ") + c.problem + "\nusage:"))
        << outcome.output;
  }
}

// Stderr is discarded here, so finding the text proves that help and version are written to
// stdout.
TEST(ArgblockProgramTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = RunArgblock({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.output.find("usage: argblock encode KEY=VALUE..."));
  EXPECT_NE(std::string::npos, help.output.find("argblock decode [--fresh] BLOCK"));
  const Outcome version = RunArgblock({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.output.find("argblock "));
}

}  // namespace
