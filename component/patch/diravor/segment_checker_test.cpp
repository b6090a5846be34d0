#include "component/patch/diravor/segment_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "foundation/error/error.h"
#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using Dorn::Crypt::SecretMac;
using Tag = SegmentChecker::Tag;

constexpr uint32_t kSegment = DiRavorFile::kReadAheadSize;

std::vector<Tag> TagsOf(SecretMac& mac, const std::string& bytes) {
  std::vector<Tag> tags;
  for (size_t at = 0; at < bytes.size(); at += kSegment) {
    Tag tag;
    EXPECT_TRUE(mac.Compute(at / kSegment, bytes.data() + at,
                            std::min<size_t>(kSegment, bytes.size() - at), &tag));
    tags.push_back(tag);
  }
  return tags;
}

// What a caller got from the checker: the bytes of the segments handed out,
// in order, until the end or the first refusal.
struct Outcome {
  std::string bytes;
  bool ended = false;  // an empty segment came, twice in a row
  std::deque<int> codes;
};

Outcome ReadAll(SegmentChecker& checker) {
  Outcome outcome;
  for (;;) {
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    if (!checker.Next(&data, &size)) {
      Dorn::Error::CopyErrors(outcome.codes);
      return outcome;
    }
    if (size == 0) {
      outcome.ended = checker.Next(&data, &size) && size == 0;
      return outcome;
    }
    outcome.bytes.append(reinterpret_cast<const char*>(data), size);
  }
}

bool Holds(const std::deque<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The store's copy at apply time against the one the tags were taken of:
// only an unchanged copy is handed out, whole; any other stops at the first
// segment that differs, having handed out only the ones before it.
TEST(SegmentCheckerTest, HandsOutOnlyTheSegmentsThatMatchTheirTags) {
  struct Case {
    const char* name;
    size_t size;
    std::function<void(std::string&)> change;  // null: unchanged
    size_t intactPrefix;                       // bytes handed out before a refusal
  };
  const auto flipAt = [](size_t at) { return [at](std::string& b) { b[at] ^= 1; }; };
  const std::vector<Case> cases = {
      {"empty", 0, nullptr, 0},
      {"one_short_segment", 100, nullptr, 0},
      {"ends_on_a_segment_boundary", 6 * kSegment, nullptr, 0},
      {"many_rings_and_a_short_segment", 11 * kSegment + 5, nullptr, 0},
      {"flipped_in_the_first", 3 * kSegment, flipAt(7), 0},
      {"flipped_far_ahead", 11 * kSegment + 5, flipAt(9 * kSegment + 3), 9 * kSegment},
      {"flipped_in_the_short_last", 11 * kSegment + 5, flipAt(11 * kSegment + 4), 11 * kSegment},
      {"grown", 2 * kSegment + 5, [](std::string& b) { b += "more"; }, 2 * kSegment},
      {"grown_past_a_boundary", 2 * kSegment, [](std::string& b) { b += "x"; }, 2 * kSegment},
      {"cut_short", 5 * kSegment, [](std::string& b) { b.resize(b.size() - 1); }, 4 * kSegment},
      {"cut_to_a_boundary", 5 * kSegment + 9, [](std::string& b) { b.resize(5 * kSegment); },
       5 * kSegment},
  };
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("patch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string checked = Testing::Pattern(c.size, unsigned(c.size % 251));
    SecretMac mac;
    const std::vector<Tag> tags = TagsOf(mac, checked);
    std::string stored = checked;
    if (c.change) c.change(stored);
    Testing::WriteBytes(path, stored);
    DiRavorFile file;
    ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "rb", 0));
    Outcome outcome;
    {
      SegmentChecker checker(file, mac, tags);
      outcome = ReadAll(checker);
    }
    file.Close();
    if (!c.change) {
      EXPECT_TRUE(outcome.ended) << ::testing::PrintToString(outcome.codes);
      EXPECT_TRUE(outcome.bytes == checked);
      continue;
    }
    EXPECT_FALSE(outcome.ended);
    EXPECT_TRUE(Holds(outcome.codes, Dorn::Error::kPatchChanged))
        << ::testing::PrintToString(outcome.codes);
    ASSERT_EQ(outcome.bytes.size(), c.intactPrefix);
    EXPECT_TRUE(outcome.bytes == checked.substr(0, c.intactPrefix));
  }
}

// Flips a byte of the patch as the checker's thread reads it (the store's
// copy rewritten during the apply pass), and lets the test wait until the
// thread has read a given number of bytes.
class FlipWhileReading : public Platform::FileSystemWrapper {
 public:
  FlipWhileReading(Platform::FileSystem& target, uint64_t flipAt)
      : FileSystemWrapper(target), flipAt_(flipAt) {}
  int Read(Platform::FileHandle handle, void* buffer, size_t count, size_t* done) override {
    const int result = FileSystemWrapper::Read(handle, buffer, count, done);
    std::lock_guard lock(mutex_);
    if (result == 0 && flipAt_ >= position_ && flipAt_ < position_ + *done) {
      static_cast<unsigned char*>(buffer)[flipAt_ - position_] ^= 0x10;
    }
    if (result == 0) position_ += *done;
    moved_.notify_all();
    return result;
  }
  void WaitUntilRead(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [&] { return position_ >= bytes; });
  }

 private:
  const uint64_t flipAt_;
  std::mutex mutex_;
  std::condition_variable moved_;
  uint64_t position_ = 0;
};

// The segments read ahead of the caller: one changed on its way in is never
// handed out, and the one the caller holds is not overwritten by them.
TEST(SegmentCheckerTest, ASegmentChangedWhileReadAheadNeverReachesTheCaller) {
  const std::string checked = Testing::Pattern(9 * kSegment, 9);
  Platform::TemporaryDirectory dir;
  const std::string path = dir.Join("patch");
  Testing::WriteBytes(path, checked);
  SecretMac mac;
  const std::vector<Tag> tags = TagsOf(mac, checked);
  // In the sixth segment, which the thread reads ahead of the caller.
  const uint64_t flipAt = 5 * kSegment + 777;
  FlipWhileReading store(Platform::GetFileSystem(), flipAt);
  Platform::ScopedFileSystem scoped(store);
  DiRavorFile file;
  ASSERT_TRUE(file.Open(Dorn::Misc::Utf8String(path), "rb", 0));
  {
    SegmentChecker checker(file, mac, tags);
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(checker.Next(&data, &size));
    ASSERT_EQ(size, kSegment);
    // The thread fills the other slots; the one the caller holds stays as
    // it was handed out.
    store.WaitUntilRead(SegmentChecker::kSlotCount * uint64_t(kSegment));
    EXPECT_EQ(std::memcmp(data, checked.data(), size), 0);
    for (uint64_t segment = 1; segment < 5; ++segment) {
      SCOPED_TRACE(segment);
      ASSERT_TRUE(checker.Next(&data, &size));
      ASSERT_EQ(size, kSegment);
      EXPECT_EQ(std::memcmp(data, checked.data() + segment * kSegment, size), 0);
    }
    // The changed segment is refused each time it is asked for: the caller
    // cannot get past it.
    for (int ask = 0; ask < 2; ++ask) {
      Dorn::Error::ClearErrors();
      EXPECT_FALSE(checker.Next(&data, &size));
      EXPECT_TRUE(Dorn::Error::ContainsError(Dorn::Error::kPatchChanged));
    }
  }
  file.Close();
}

}  // namespace
}  // namespace Component::Patch::DiRavor
