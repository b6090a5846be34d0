#include "component/patch/diravor/temporary_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "foundation/error/error.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

std::string Hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 20; ++i) text += {kDigits[digest[i] >> 4], kDigits[digest[i] & 15]};
  return text;
}

struct WriteCase {
  const char* name;
  std::vector<uint32_t> pieces;
};

// The file holds exactly the pieces in order, whatever its contents; for a
// new file the digest taken on the way is the one sha1sum finds in the file
// (past 8 MiB the writeback of the written data starts on the way too).
class TemporaryFileWriterPieces : public testing::TestWithParam<WriteCase> {};

TEST_P(TemporaryFileWriterPieces, WritesThePiecesAndTheirDigest) {
  using Contents = TemporaryFileWriter::Contents;
  for (const Contents contents : {Contents::kNewFile, Contents::kScratch}) {
    Platform::TemporaryDirectory dir;
    const std::string path = dir.Join("target.tmp");
    std::string expected;
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "wb", 0));
    TemporaryFileWriter writer;
    writer.Begin(&file, contents);
    uint32_t seed = 1;
    for (uint32_t size : GetParam().pieces) {
      const std::string piece = Testing::Pattern(size, seed++);
      ASSERT_TRUE(writer.Write(piece.data(), size));
      expected += piece;
    }
    uint8_t digest[20];
    ASSERT_TRUE(writer.Finish(contents == Contents::kNewFile ? digest : nullptr));
    file.Close();
    EXPECT_TRUE(Testing::ReadBytes(path) == expected);
    if (contents == Contents::kNewFile) {
      EXPECT_EQ(Hex(digest), Testing::RunCommand("sha1sum < " + path).substr(0, 40));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, TemporaryFileWriterPieces,
    testing::Values(WriteCase{"Nothing", {}}, WriteCase{"EmptyPieces", {0, 0}},
                    WriteCase{"BlockPieces", std::vector<uint32_t>(300, 2048)},
                    WriteCase{"AroundTheBuffer", {65535, 1, 65536, 65537, 3, 200000}},
                    WriteCase{"PastTheWritebackStep", std::vector<uint32_t>(5000, 2048)}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A writer used for a second file starts from nothing.
TEST(TemporaryFileWriterTest, BeginStartsAFreshFile) {
  Platform::TemporaryDirectory dir;
  TemporaryFileWriter writer;
  uint8_t digests[2][20];
  for (int round = 0; round < 2; ++round) {
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("f" + std::to_string(round))), "wb", 0));
    writer.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Finish(digests[round]));
  }
  EXPECT_EQ(Testing::ReadBytes(dir.Join("f1")), "abc");
  EXPECT_EQ(Hex(digests[1]), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// A failing write fails the piece that meets it or the finish that flushes
// it, with the system's error in the ring, whichever way the data came.
TEST(TemporaryFileWriterTest, FailingWriteIsReported) {
  for (const uint32_t size : {100u, 70000u}) {
    Platform::TemporaryDirectory dir;
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("full.tmp")), "wb", 0));
    Dorn::File::Testing::FaultyFileSystem faulty;
    faulty.Fail(Dorn::File::Testing::FaultyFileSystem::kWrite, SystemError::kNoSpace);
    Platform::ScopedFileSystem scope(faulty);
    TemporaryFileWriter writer;
    writer.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
    const std::string piece = Testing::Pattern(size, 5);
    uint8_t digest[20];
    EXPECT_FALSE(writer.Write(piece.data(), size) && writer.Finish(digest)) << size;
    EXPECT_TRUE(Dorn::Error::HasError()) << size;
    file.Close();
  }
}

}  // namespace
}  // namespace Component::Patch::DiRavor
