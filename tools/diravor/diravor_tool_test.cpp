// Runs the diravor program on patches written by the library's writer.

#include <gtest/gtest.h>

#include <string>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "foundation/error/error_codes.h"

namespace Component::Patch::DiRavor {
namespace {

// The lines the tool prints for codes, each "Error N: meaning[: PATH]".
std::string Lines(std::initializer_list<int> codes, const std::string& path = "") {
  std::string text;
  for (int code : codes) {
    text += Dorn::Error::DescribeErrorCode(code);
    // Every code in the list gets the path appended except kEntryFailed, as ReportErrors in
    // main.cpp leaves it out of IsAboutThePatch; callers must pass only codes that ReportErrors
    // tags with the patch.
    if (!path.empty() && code != Dorn::Error::kEntryFailed) text += ": " + path;
    text += "\n";
  }
  return text;
}

// SetUp writes one patch with magic, file header, free-space record, option, one entry of one
// block, and one folder added and one removed; the info test pins the output these produce.
class DiravorToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(patch_));
    ASSERT_TRUE(writer.Magic());
    FileHeaderV2 header = Testing::SampleHeader(2, 1);
    // The info test expects this value back as "valueB 6 valueC 0".
    header.valueB = 6;
    ASSERT_TRUE(writer.FileHeader(header));
    // The negative sizeB checks that info prints the field as signed: "sizeB -5".
    ASSERT_TRUE(writer.FreeSpace({100, -5}));
    ASSERT_TRUE(writer.Option(kOptionIgnoreMissing, 0, 1));
    // "data" is the block's 4-byte payload, which info reports as "4 bytes in the patch", and it
    // is the text Corrupt("data") damages.
    DiRavorBlock block{
        Testing::SampleBlockHeader(kOperationModify, kCompressionZlib, 0), "data", {}};
    block.header.attributes = kAttributeExecutable;
    ASSERT_TRUE(writer.Entry("bin/game", {block}));
    ASSERT_TRUE(writer.AddDirectory("maps"));
    ASSERT_TRUE(writer.DeleteDirectory("old maps"));
    ASSERT_TRUE(writer.Close());
  }

  // The program's standard output, or its standard error with stderr set.
  std::string Run(const std::string& arguments, int* status, bool stderrOnly = false) {
    // With stderrOnly the order of redirections matters: 2>&1 first points stderr at the captured
    // stdout, then >/dev/null drops stdout, so only error lines come back.
    const std::string command = std::string(HALCYON_BIN_DIR) + "/diravor " + arguments;
    return Testing::RunCommand(stderrOnly ? command + " 2>&1 >/dev/null" : command + " 2>/dev/null",
                               status);
  }

  void Corrupt(const std::string& text) {
    std::string bytes = Testing::ReadBytes(patch_);
    // Flips the lowest bit of the first byte of the first match, e.g. 'd' (0x64) becomes 'e'
    // (0x65), so that chunk's stored checksum no longer fits.
    bytes[bytes.find(text)] ^= 0x01;
    Testing::WriteBytes(patch_, bytes);
  }

  Platform::TemporaryDirectory dir_;
  const std::string patch_ = dir_.Join("p.drv");
};

TEST_F(DiravorToolTest, VerifyAcceptsAGoodPatch) {
  int status = -1;
  Run("verify " + patch_, &status);
  EXPECT_EQ(status, 0);
}

TEST_F(DiravorToolTest, VerifyListsTheErrorCodesOldestFirst) {
  Corrupt("data");
  int status = -1;
  // The codes are listed in the order ReportErrors prints them, each line ending with the patch
  // path.
  EXPECT_EQ(Run("verify " + patch_, &status, true), Lines({20643, 20641, 20638}, patch_));
  EXPECT_EQ(status, 1);
  // A patch that does not exist gives a single code line naming the path that was given.
  EXPECT_EQ(Run("verify " + dir_.Join("missing"), &status, true),
            Lines({20639}, dir_.Join("missing")));
  EXPECT_EQ(status, 1);
}

TEST_F(DiravorToolTest, InfoShowsChunksAndRecords) {
  int status = -1;
  const std::string output = Run("info " + patch_, &status);
  EXPECT_EQ(status, 0);
  // Chunk offsets follow from ListChunks: 12 + 8 + 20 + 4 = 44, then 44 + 32 = 76, then 76 + 24 =
  // 100. The file-header fragment stops before leadWord, and the ADIR and DELD lines carry no
  // offset, so those parts are not pinned.
  const char* expected[] = {
      "magic: ok\n",
      "chunk at 12: FHDR length 20 checksum ok\n",
      "chunk at 44: APFS length 20 checksum ok\n",
      "chunk at 76: APLY length 12 checksum ok\n",
      "chunk at 100: ETRY length 80 checksum ok\n",
      "ADIR length 16 checksum ok\n",
      "DELD length 20 checksum ok\n",
      "  file header (FHDR): format 2, 1 file entries; stored as is: valueB 6 valueC 0",
      "  free-space record (APFS): sizeA 100 sizeB -5\n",
      "  option (APLY): a missing old file counts as done: on\n",
      "  file \"bin/game\" (ETRY): 1 block(s)\n",
      "    block: modify, from SHA-1 000102030405060708090a0b0c0d0e0f10111213 to "
      "0102030405060708090a0b0c0d0e0f1011121314, data zlib, 4 bytes in the patch, 1000 bytes once "
      "written, attributes executable (aux 7)\n",
      "  add folder \"maps\" (ADIR)\n",
      "  remove folder \"old maps\" (DELD)\n",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin\n" << output;
    // The next search starts at the previous match rather than after it, so the fragments must
    // appear in this order.
    at = found;
  }
}

TEST_F(DiravorToolTest, InfoMarksABadChecksumAndFails) {
  // The first "maps" in the file lies in the ADIR payload, ahead of "old maps" in DELD, so only
  // the ADIR checksum goes bad.
  Corrupt("maps");
  int status = -1;
  EXPECT_NE(Run("info " + patch_, &status).find("ADIR length 16 checksum BAD"), std::string::npos);
  // The exit status comes from the reader; InfoCommand ignores what ListChunks returns.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Run("info " + patch_, &status, true), Lines({20643, 20641, 20704}, patch_));
}

TEST_F(DiravorToolTest, UsageErrorsExitWithTwo) {
  // An empty INSTALL_DIR would otherwise stand for the file system root.
  for (const char* arguments :
       {"", "frobnicate", "verify", "info", "info a b", "apply p ''", "check p ''"}) {
    int status = -1;
    // "" takes main's missing-command path. The other cases reach a command's UsageError or the
    // unknown-command branch, and every one exits 2.
    const std::string error = Run(arguments, &status, true);
    EXPECT_EQ(status, 2) << arguments;
    EXPECT_NE(error.find("usage"), std::string::npos) << arguments;
  }
  int status = -1;
  // Position 0 means the unknown-command line comes before the usage listing.
  EXPECT_EQ(0u, Run("frobnicate", &status, true).find("diravor: unknown command \"frobnicate\"\n"));
}

// Help and version go to standard output and succeed; help has one line per command.
TEST_F(DiravorToolTest, HelpListsEveryCommandAndVersionSaysWhich) {
  int status = -1;
  const std::string help = Run("--help", &status);
  EXPECT_EQ(0, status);
  for (const char* command : {"info", "verify", "create", "check", "apply", "digest"}) {
    // The space after the name matches PrintUsage's "  diravor " + usage, since each usage in the
    // checked list has arguments after its name.
    EXPECT_NE(std::string::npos, help.find(std::string("\n  diravor ") + command + " "))
        << command << " in " << help;
  }
  const std::string version = Run("--version", &status);
  EXPECT_EQ(0, status);
  // Only the prefix is checked, so any product version string passes.
  EXPECT_EQ(0u, version.find("diravor ")) << version;
}

}  // namespace
}  // namespace Component::Patch::DiRavor
