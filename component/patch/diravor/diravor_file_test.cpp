#include "component/patch/diravor/diravor_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
namespace {

uint32_t ZlibCrc(const std::string& bytes, size_t from, size_t to) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), uInt(to - from)));
}

// One step over the file: read, peek or skip `count` bytes; a CRC reset
// before the step when `reset` is set.
struct Step {
  char kind;  // 'r', 'p', 's'
  uint32_t count;
  bool reset;
};

struct WalkCase {
  const char* name;
  std::vector<Step> steps;
};

constexpr uint32_t kBuffer = DiRavorFile::kReadAheadSize;

// Pieces that straddle the read-ahead in every way: tiny pieces, the
// reader's 2048, the buffer's size and one byte either side, and pieces
// larger than it. zlib's crc32 over the same bytes is the reference.
class DiRavorFileWalk : public testing::TestWithParam<WalkCase> {
 protected:
  void Walk(const WalkCase& walk, bool observed);
};

// Keeps every segment it is shown.
struct SegmentLog : SegmentObserver {
  bool OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) override {
    EXPECT_EQ(offset, seen.size());
    EXPECT_EQ(offset % kBuffer, 0u);
    seen.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string seen;
};

// With an observer the same walk hands out the same bytes, and the observer
// has seen each of them, in file order, before it was handed out.
TEST_P(DiRavorFileWalk, HandsOutEveryByteOnceAndChecksumsExactlyThose) {
  for (const bool observed : {false, true}) {
    SCOPED_TRACE(observed ? "observed" : "plain");
    Walk(GetParam(), observed);
  }
}

void DiRavorFileWalk::Walk(const WalkCase& walk, bool observed) {
  const std::string content = Testing::Pattern(2 * kBuffer + 40000, 7);
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("patch");
  Testing::WriteBytes(path, content);
  DiRavorFile file;
  SegmentLog log;
  if (observed) file.SetSegmentObserver(&log);
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "rb", 0));
  size_t position = 0, crcFrom = 0;
  for (const Step& step : walk.steps) {
    if (step.reset) {
      file.ResetCrc();
      crcFrom = position;
    }
    const size_t expected = std::min<size_t>(step.count, content.size() - position);
    if (step.kind == 's') {
      ASSERT_EQ(file.Skip(step.count), expected == step.count) << position;
      position += expected;
    } else {
      std::string piece(step.count, '\0');
      uint32_t got = 0;
      if (step.kind == 'p') {
        ASSERT_TRUE(file.Peek(piece.data(), step.count, &got));
      } else {
        // One read may be short; a loop gets the rest, as the reader does.
        for (uint32_t part = 1; got < step.count && part > 0; got += part) {
          ASSERT_TRUE(file.Read(piece.data() + got, step.count - got, &part));
        }
      }
      ASSERT_EQ(got, expected) << position;
      EXPECT_EQ(piece.substr(0, got), content.substr(position, got)) << position;
      if (step.kind == 'r') position += got;
    }
    ASSERT_EQ(file.GetCrc(), ZlibCrc(content, crcFrom, position)) << position;
    if (observed) {
      ASSERT_GE(log.seen.size(), position);
      ASSERT_EQ(log.seen, content.substr(0, log.seen.size()));
      continue;
    }
    uint64_t told = 0;
    ASSERT_TRUE(file.Tell(&told));
    ASSERT_EQ(told, position);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DiRavorFileWalk,
    testing::Values(WalkCase{"SmallReadsAndPeeks",
                             {{'p', 8, true},
                              {'r', 4, false},
                              {'r', 4, true},
                              {'p', 8, false},
                              {'r', 2048, false},
                              {'p', 3, false},
                              {'r', 1, false}}},
                    WalkCase{"ReadsAroundTheBufferSize",
                             {{'r', kBuffer - 1, true},
                              {'r', kBuffer, false},
                              {'r', kBuffer + 1, false},
                              {'p', 8, true},
                              {'r', 100000, false}}},
                    WalkCase{"SkipsBetweenReads",
                             {{'r', 10, true},
                              {'s', kBuffer + 4464, false},
                              {'p', 8, false},
                              {'r', 8, true},
                              {'s', 1, false},
                              {'s', 150000, false},
                              {'r', 2048, false}}},
                    WalkCase{"PeekAcrossTheBufferEnd",
                             {{'r', kBuffer - 6, true}, {'p', 8, false}, {'r', 8, false}}},
                    WalkCase{"ToTheEnd",
                             {{'s', 2 * kBuffer + 39990, true},
                              {'p', 20, false},
                              {'r', 20, false},
                              {'p', 8, false},
                              {'r', 8, false}}},
                    WalkCase{"SkipPastTheEnd", {{'r', 2048, true}, {'s', 3 * kBuffer, false}}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A seek drops what was read ahead; a write goes where the reading stopped.
TEST(DiRavorFileTest, SeekAndWriteUseTheLogicalPosition) {
  const std::string content = Testing::Pattern(100000, 3);
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("patch");
  Testing::WriteBytes(path, content);
  DiRavorFile file;
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "r+b", 0));
  char piece[10];
  uint32_t got = 0;
  ASSERT_TRUE(file.Read(piece, 10, &got));
  uint64_t position = 0;
  ASSERT_TRUE(file.Seek(5, 1, &position));
  EXPECT_EQ(position, 15u);
  ASSERT_TRUE(file.Read(piece, 4, &got));
  EXPECT_EQ(std::string(piece, got), content.substr(15, 4));
  uint32_t put = 0;
  ASSERT_TRUE(file.Write("WXYZ", 4, &put));
  ASSERT_EQ(put, 4u);
  ASSERT_TRUE(file.Seek(0, 0, &position));
  char all[24];
  ASSERT_TRUE(file.Read(all, 24, &got));
  EXPECT_EQ(std::string(all, got), content.substr(0, 19) + "WXYZ" + content.substr(23, 1));
}

// A refused segment fails the read that needed it, and an observed file is
// read only from its start to its end.
TEST(DiRavorFileTest, ARefusedSegmentFailsTheReadAndSeeksAreRefused) {
  struct Refuser : SegmentObserver {
    bool OnSegment(uint64_t offset, const unsigned char*, uint32_t size) override {
      return offset == 0 || size == 0;
    }
  } refuser;
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("patch");
  Testing::WriteBytes(path, Testing::Pattern(kBuffer + 10, 5));
  DiRavorFile file;
  file.SetSegmentObserver(&refuser);
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "rb", 0));
  uint64_t position = 0;
  EXPECT_FALSE(file.Seek(0, 0, &position));
  EXPECT_TRUE(file.Skip(kBuffer));
  char byte = 0;
  uint32_t got = 0;
  EXPECT_FALSE(file.Read(&byte, 1, &got));
  EXPECT_EQ(got, 0u);
}

// Code that holds the patch file as a plain LargeFile still sees the
// logical position: its seek, tell, close and open drop the read-ahead.
TEST(DiRavorFileTest, ALargeFileReferenceCannotPassTheReadAhead) {
  const std::string first = Testing::Pattern(100000, 4);
  const std::string second = Testing::Pattern(100, 5);
  Platform::TemporaryDirectory dir;
  Testing::WriteBytes(dir.Join("first"), first);
  Testing::WriteBytes(dir.Join("second"), second);
  DiRavorFile file;
  Dorn::File::LargeFile& plain = file;
  ASSERT_TRUE(plain.Open(Dorn::Misc::Utf8String(dir.Join("first")), "rb", 0));
  char piece[10];
  uint32_t got = 0;
  ASSERT_TRUE(file.Read(piece, 10, &got));
  uint64_t position = 0;
  ASSERT_TRUE(plain.Tell(&position));
  EXPECT_EQ(position, 10u);
  ASSERT_TRUE(plain.Seek(2, 0, &position));
  ASSERT_TRUE(file.Read(piece, 4, &got));
  EXPECT_EQ(std::string(piece, got), first.substr(2, 4));
  plain.Close();
  ASSERT_TRUE(plain.Open(Dorn::Misc::Utf8String(dir.Join("second")), "rb", 0));
  ASSERT_TRUE(file.Read(piece, 10, &got));
  EXPECT_EQ(std::string(piece, got), second.substr(0, 10));
}

}  // namespace
}  // namespace Component::Patch::DiRavor
