#include "component/patch/diravor/file_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/piece_reader.h"
#include "foundation/error/error.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"
#include "platform/thread_port.h"

namespace Component::Patch::DiRavor {
namespace {

constexpr std::size_t kReadAhead = kDigestReadAheadBytes;
constexpr std::size_t kPiece = PieceReader::kPieceSize;

std::string Hex(const uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// sha1sum is the reference.
void ExpectSha1sum(const Platform::TemporaryDirectory& dir, std::size_t size) {
  SCOPED_TRACE(size);
  const std::string path = dir.Join("file" + std::to_string(size));
  Testing::WriteBytes(path, Testing::Pattern(size, uint32_t(size)));
  uint8_t digest[20];
  ASSERT_TRUE(FileDigest(path, digest));
  EXPECT_EQ(Hex(digest, 20), Testing::RunCommand("sha1sum " + path).substr(0, 40));
}

// Sizes straddle the block, the stream's buffer and the reading piece.
TEST(FileDigestTest, MatchesSha1sum) {
  Platform::TemporaryDirectory dir;
  for (std::size_t size : {0, 1, 55, 56, 2047, 2048, 2049, 4095, 4096, 4097, 100001, 262143, 262144,
                           262145, (3 << 20) + 4097}) {
    ExpectSha1sum(dir, size);
  }
}

// From the read-ahead size on a second thread reads; sizes straddle that
// size, and the last one wraps the ring many times.
TEST(ThreadedFileDigestTest, MatchesSha1sumWithReadAhead) {
  Platform::TemporaryDirectory dir;
  for (std::size_t size : {kReadAhead - 1, kReadAhead, kReadAhead + 1, 3 * kReadAhead + 4097}) {
    ExpectSha1sum(dir, size);
  }
}

TEST(FileDigestTest, UnopenableFileLeavesTheDigestAlone) {
  Platform::TemporaryDirectory dir;
  uint8_t digest[20];
  std::memset(digest, 0x5A, sizeof digest);
  EXPECT_FALSE(FileDigest(dir.Join("missing"), digest));
  EXPECT_FALSE(FileDigest(dir.GetPath(), digest));
  EXPECT_EQ(Hex(digest, 20), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
}

// Lets the first `goodReads` reads through, then fails every read.
class ReadsFailingAfter : public Dorn::File::Testing::FaultyFileSystem {
 public:
  explicit ReadsFailingAfter(int goodReads) : goodReads_(goodReads) {}
  int Read(Platform::FileHandle handle, void* buffer, std::size_t count,
           std::size_t* done) override {
    if (goodReads_-- <= 0) Fail(kRead, SystemError::kIo);
    return FaultyFileSystem::Read(handle, buffer, count, done);
  }

 private:
  int goodReads_;
};

// A read error part-way is a failure, not the end of the file; with
// read-ahead the error still reaches the calling thread's ring.
TEST(ThreadedFileDigestTest, ReadErrorFailsAndLeavesTheDigestAlone) {
  Platform::TemporaryDirectory dir;
  for (std::size_t size : {kPiece * 4 - 3, kReadAhead + 3 * kPiece + 5}) {
    const std::string path = dir.Join("file" + std::to_string(size));
    Testing::WriteBytes(path, Testing::Pattern(size, 5));
    for (int goodReads : {0, 1, int(size / kPiece) - 1}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " good reads " << goodReads);
      Dorn::Error::ClearErrors();
      uint8_t digest[20];
      std::memset(digest, 0x5A, sizeof digest);
      ReadsFailingAfter faults(goodReads);
      Platform::ScopedFileSystem scope(faults);
      EXPECT_FALSE(FileDigest(path, digest));
      EXPECT_EQ(Hex(digest, 20), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
      EXPECT_EQ(Testing::Errors(),
                (std::vector<int>{SystemError::kIo, Dorn::Error::kSystemErrorMarker}));
    }
  }
}

// Passes reads through and notes the thread of each. It can make the file
// grow at the first read, or end the content it delivers early, as when the
// file is cut short while it is read.
class ObservedReads : public Platform::FileSystemWrapper {
 public:
  ObservedReads(std::string path, std::size_t growBy, std::size_t endAt)
      : FileSystemWrapper(Platform::GetDefaultFileSystem()),
        path_(std::move(path)),
        growBy_(growBy),
        endAt_(endAt) {}

  int Read(Platform::FileHandle handle, void* buffer, std::size_t count,
           std::size_t* done) override {
    threads.push_back(Platform::CurrentThreadId());
    if (growBy_ > 0) {
      std::ofstream(path_, std::ios::binary | std::ios::app) << Testing::Pattern(growBy_, 77);
      growBy_ = 0;
    }
    const int error =
        FileSystemWrapper::Read(handle, buffer, std::min(count, endAt_ - delivered_), done);
    delivered_ += *done;
    return error;
  }

  std::vector<uint32_t> threads;

 private:
  std::string path_;
  std::size_t growBy_;
  std::size_t endAt_;
  std::size_t delivered_ = 0;
};

// Below the read-ahead size the calling thread reads, from it on only the
// second thread does.
TEST(ThreadedFileDigestTest, ReadsAheadOnASecondThreadFromTheReadAheadSize) {
  Platform::TemporaryDirectory dir;
  for (std::size_t size : {kReadAhead - 1, kReadAhead}) {
    SCOPED_TRACE(size);
    const std::string path = dir.Join("file" + std::to_string(size));
    Testing::WriteBytes(path, Testing::Pattern(size, 3));
    ObservedReads reads(path, 0, SIZE_MAX);
    uint8_t digest[20];
    {
      Platform::ScopedFileSystem scope(reads);
      ASSERT_TRUE(FileDigest(path, digest));
    }
    ASSERT_FALSE(reads.threads.empty());
    const auto onCaller =
        std::count(reads.threads.begin(), reads.threads.end(), Platform::CurrentThreadId());
    EXPECT_EQ(onCaller, size < kReadAhead ? std::ptrdiff_t(reads.threads.size()) : 0);
  }
}

// The digest is of what the reads deliver, whatever size the file had when
// it was opened: a file that grows while it is read, or whose content ends
// before its size said, has the digest of the bytes read, and nothing hangs.
TEST(ThreadedFileDigestTest, DigestsWhatTheReadsDeliver) {
  struct Case {
    std::size_t size;
    std::size_t growBy;
    std::size_t endAt;
  };
  const Case cases[] = {
      {1000, 300000, SIZE_MAX},    {kReadAhead, 700001, SIZE_MAX},          {kReadAhead, 0, 0},
      {kReadAhead, 0, 2 * kPiece}, {kReadAhead + 9, 0, kReadAhead / 2 + 7}, {300000, 0, 1},
  };
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("file"), delivered = dir.Join("delivered");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "size " << c.size << " grow by " << c.growBy << " end at " << c.endAt);
    Testing::WriteBytes(path, Testing::Pattern(c.size, 11));
    ObservedReads reads(path, c.growBy, c.endAt);
    uint8_t digest[20];
    {
      Platform::ScopedFileSystem scope(reads);
      ASSERT_TRUE(FileDigest(path, digest));
    }
    Testing::WriteBytes(delivered, Testing::ReadBytes(path).substr(0, c.endAt));
    EXPECT_EQ(Hex(digest, 20), Testing::RunCommand("sha1sum " + delivered).substr(0, 40));
  }
}

// The tool's digest command prints what sha1sum prints and goes on past a
// file it cannot read, ending with status 1.
TEST(FileDigestTest, DigestCommandMatchesSha1sum) {
  Platform::TemporaryDirectory dir;
  const std::string small = dir.Join("small"), large = dir.Join("large");
  Testing::WriteBytes(small, "abc");
  Testing::WriteBytes(large, Testing::Pattern(300000, 9));
  const std::string tool = std::string(HALCYON_BIN_DIR) + "/diravor digest ";
  int status = -1;
  EXPECT_EQ(Testing::RunCommand(tool + small + " " + large, &status),
            Testing::RunCommand("sha1sum " + small + " " + large));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Testing::RunCommand(
                tool + small + " " + dir.Join("missing") + " " + large + " 2>/dev/null", &status),
            Testing::RunCommand("sha1sum " + small + " " + large));
  EXPECT_EQ(status, 1);
  Testing::RunCommand(tool + " 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace Component::Patch::DiRavor
