#include "component/patch/diravor/temporary_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

using Digesting = TemporaryFileWriter::Digesting;

// Every way a writer may be made and used.
constexpr std::pair<Digesting, TemporaryFileWriter::Contents> kModes[] = {
    {Digesting::kInline, TemporaryFileWriter::Contents::kNewFile},
    {Digesting::kInline, TemporaryFileWriter::Contents::kScratch},
    {Digesting::kBehind, TemporaryFileWriter::Contents::kNewFile},
    {Digesting::kBehind, TemporaryFileWriter::Contents::kScratch},
};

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
  for (const auto& [digesting, contents] : kModes) {
    Platform::TemporaryDirectory dir;
    const std::string path = dir.Join("target.tmp");
    std::string expected;
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "wb", 0));
    TemporaryFileWriter writer(digesting);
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
                    WriteCase{"WholeBuffers", {65536, 65536, 65536, 65536, 65536, 65536}},
                    WriteCase{"PastTheWritebackStep", std::vector<uint32_t>(5000, 2048)}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A writer used for a second file starts from nothing, whether the first
// was finished or left half-way with pieces still being hashed.
TEST(TemporaryFileWriterTest, BeginStartsAFreshFile) {
  for (const Digesting digesting : {Digesting::kInline, Digesting::kBehind}) {
    for (const bool finishFirst : {true, false}) {
      Platform::TemporaryDirectory dir;
      TemporaryFileWriter writer(digesting);
      const std::string first = Testing::Pattern(1 << 20, 3);
      Dorn::File::LargeFile file;
      ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("f0")), "wb", 0));
      writer.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
      ASSERT_TRUE(writer.Write(first.data(), static_cast<uint32_t>(first.size())));
      uint8_t digest[20];
      if (finishFirst) {
        ASSERT_TRUE(writer.Finish(digest));
      }
      file.Close();
      ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("f1")), "wb", 0));
      writer.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
      ASSERT_TRUE(writer.Write("abc", 3));
      ASSERT_TRUE(writer.Finish(digest));
      file.Close();
      EXPECT_EQ(Testing::ReadBytes(dir.Join("f1")), "abc");
      EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
  }
}

// A failing write fails the piece that meets it or the finish that flushes
// it, with the system's error in the ring, whichever way the data came.
TEST(TemporaryFileWriterTest, FailingWriteIsReported) {
  for (const auto& [digesting, size] : {std::pair{Digesting::kInline, 100u},
                                        {Digesting::kInline, 70000u},
                                        {Digesting::kBehind, 100u},
                                        {Digesting::kBehind, 70000u},
                                        {Digesting::kBehind, 300000u}}) {
    Platform::TemporaryDirectory dir;
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("full.tmp")), "wb", 0));
    Dorn::File::Testing::FaultyFileSystem faulty;
    faulty.Fail(Dorn::File::Testing::FaultyFileSystem::kWrite, SystemError::kNoSpace);
    Platform::ScopedFileSystem scope(faulty);
    TemporaryFileWriter writer(digesting);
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
