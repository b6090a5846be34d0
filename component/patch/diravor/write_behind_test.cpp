#include "component/patch/diravor/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "foundation/error/error.h"
#include "foundation/file/file_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

constexpr uint32_t kPiece = WriteBehind::kPieceSize;

std::string Hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 20; ++i) text += {kDigits[digest[i] >> 4], kDigits[digest[i] & 15]};
  return text;
}

// Writes the pieces of each file through one WriteBehind and checks each
// file's bytes and digest against sha1sum. The sizes straddle the slot and
// wrap the ring many times; the second file starts where the first left
// its slots.
TEST(ThreadedWriteBehindTest, WritesEveryByteInOrderWithItsDigest) {
  const std::vector<std::vector<uint32_t>> files = {
      {},
      {1, 0, 2},
      {kPiece - 1, 1, kPiece, kPiece + 1, 3},
      std::vector<uint32_t>(40, 65536),
      {5 * kPiece + 7, 100, 9 * kPiece},
  };
  Platform::TemporaryDirectory dir;
  TemporaryFileWriter writer;
  WriteBehind behind(writer);
  uint32_t seed = 1;
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(f);
    const std::string path = dir.Join("new" + std::to_string(f) + ".tmp2");
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "wb", 0));
    behind.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
    std::string expected;
    for (uint32_t size : files[f]) {
      const std::string piece = Testing::Pattern(size, seed++);
      ASSERT_TRUE(behind.Write(piece.data(), size));
      expected += piece;
    }
    uint8_t digest[20];
    ASSERT_TRUE(behind.Finish(digest));
    file.Close();
    EXPECT_TRUE(Testing::ReadBytes(path) == expected);
    EXPECT_EQ(Hex(digest), Testing::RunCommand("sha1sum < " + path).substr(0, 40));
  }
}

// A write that fails on the second thread fails a later Write, Drain or
// Finish of the caller, with the system's error in the caller's ring as the
// writer recorded it; the next file starts clean.
TEST(ThreadedWriteBehindTest, FailedWriteReachesTheCallersErrorRing) {
  Platform::TemporaryDirectory dir;
  TemporaryFileWriter writer;
  WriteBehind behind(writer);
  const std::string piece = Testing::Pattern(kPiece, 7);
  {
    Dorn::File::Testing::FaultyFileSystem faulty;
    faulty.Fail(Dorn::File::Testing::FaultyFileSystem::kWrite, ENOSPC);
    Platform::ScopedFileSystem scope(faulty);
    Dorn::File::LargeFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("full.tmp2")), "wb", 0));
    behind.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
    Dorn::Error::ClearErrors();
    bool accepted = true;
    for (int i = 0; i < 8 && accepted; ++i) accepted = behind.Write(piece.data(), kPiece);
    uint8_t digest[20];
    EXPECT_FALSE(accepted && behind.Finish(digest));
    EXPECT_FALSE(behind.Drain());
    std::deque<int> ring;
    Dorn::Error::CopyErrors(ring);
    ASSERT_FALSE(ring.empty());
    EXPECT_NE(std::find(ring.begin(), ring.end(), ENOSPC), ring.end());
    file.Close();
  }
  const std::string path = dir.Join("next.tmp2");
  Dorn::File::LargeFile file;
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "wb", 0));
  behind.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
  ASSERT_TRUE(behind.Write("abc", 3));
  uint8_t digest[20];
  ASSERT_TRUE(behind.Finish(digest));
  file.Close();
  EXPECT_EQ(Testing::ReadBytes(path), "abc");
  EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Going away with pieces queued and the writer busy neither hangs nor
// writes after the owner is gone.
TEST(ThreadedWriteBehindTest, LeavesWithPiecesQueued) {
  Platform::TemporaryDirectory dir;
  TemporaryFileWriter writer;
  Dorn::File::LargeFile file;
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(dir.Join("left.tmp2")), "wb", 0));
  const std::string piece = Testing::Pattern(kPiece, 9);
  {
    WriteBehind behind(writer);
    behind.Begin(&file, TemporaryFileWriter::Contents::kNewFile);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(behind.Write(piece.data(), kPiece));
  }
  file.Close();
}

}  // namespace
}  // namespace Component::Patch::DiRavor
