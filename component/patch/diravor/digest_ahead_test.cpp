#include "component/patch/diravor/digest_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/patch_builder.h"
#include "foundation/error/error.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using Dorn::Misc::Utf8String;

// A patch adding `count` small files "f000" ... into an empty install, in
// the order the builder writes them; `paths` gets that order.
std::string MakePatch(Platform::TemporaryDirectory& dir, int count,
                      std::vector<std::string>* paths) {
  const std::string tree = dir.Join("new");
  Testing::RunCommand("mkdir -p " + tree);
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    Testing::WriteBytes(tree + "/" + name, Testing::Pattern(100 + i, uint32_t(i)));
    paths->push_back(name);
  }
  const std::string patch = dir.Join("add.patch");
  PatchBuilder builder;
  EXPECT_TRUE(builder.Build(Utf8String(tree), Utf8String(patch))) << builder.GetFailure();
  return patch;
}

// Each entry's state as a stand-in reader gives it: its size is the number
// in the entry's name.
FileState NumberedState(uint32_t number) {
  FileState state;
  state.exists = true;
  state.size = number;
  state.digest[0] = uint8_t(number);
  return state;
}

uint32_t NumberOf(const Utf8String& path) {
  return uint32_t(std::stoul(path.ToStdString().substr(1)));
}

// Both threads read, each entry once, and every entry gets its own state.
TEST(DigestAheadTest, HandsOutEveryEntrysStateInThePatchsOrder) {
  Platform::TemporaryDirectory dir;
  std::vector<std::string> paths;
  // More entries than wait at once, so the second thread waits for room.
  const int count = int(DigestAhead::kDepth) * 2 + 3;
  const std::string patch = MakePatch(dir, count, &paths);
  std::mutex mutex;
  std::multiset<std::string> asked;
  DigestAhead ahead(Utf8String(patch), [&](const Utf8String& path) {
    std::lock_guard lock(mutex);
    asked.insert(path.ToStdString());
    return NumberedState(NumberOf(path));
  });
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(paths[i]);
    const std::optional<FileState> state = ahead.Take(Utf8String(paths[i]));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->size, uint32_t(i));
    EXPECT_EQ(state->digest[0], uint8_t(i));
  }
  // The patch is over: nothing more comes, and the walk has ended.
  EXPECT_FALSE(ahead.Take(Utf8String("f999")).has_value());
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, std::multiset<std::string>(paths.begin(), paths.end()));
}

// A caller that would wait for the entry the second thread reads reads the
// next one meanwhile: here the second thread's read of the first entry
// cannot end before the second entry has been read elsewhere.
TEST(DigestAheadTest, TheCallerReadsTheNextEntryWhileItWaits) {
  Platform::TemporaryDirectory dir;
  std::vector<std::string> paths;
  const std::string patch = MakePatch(dir, 3, &paths);
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<void> secondRead;
  std::shared_future<void> secondReadDone = secondRead.get_future().share();
  std::atomic<bool> secondOnCaller{false};
  std::atomic<bool> firstGaveUp{false};
  std::promise<void> firstStarted;
  DigestAhead ahead(Utf8String(patch), [&](const Utf8String& path) {
    if (path == Utf8String(paths[1])) {
      secondOnCaller = std::this_thread::get_id() == caller;
      secondRead.set_value();
    } else if (path == Utf8String(paths[0])) {
      firstStarted.set_value();
      // A guard against a hang, not a timing: the caller is never slower
      // than this unless it does not help.
      firstGaveUp = secondReadDone.wait_for(std::chrono::seconds(60)) != std::future_status::ready;
    }
    return NumberedState(NumberOf(path));
  });
  // The second thread is reading the first entry: the second one waits.
  firstStarted.get_future().wait();
  for (int i = 0; i < 3; ++i) {
    const std::optional<FileState> state = ahead.Take(Utf8String(paths[i]));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->size, uint32_t(i));
  }
  EXPECT_FALSE(firstGaveUp.load());
  EXPECT_TRUE(secondOnCaller.load());
}

// A reader that fails leaves its error ring and its code with the entry:
// the caller sees both as if it had called the reader itself. The entries
// after it still come.
TEST(DigestAheadTest, AFailedReadIsThrownWithItsErrorRing) {
  Platform::TemporaryDirectory dir;
  std::vector<std::string> paths;
  const std::string patch = MakePatch(dir, 3, &paths);
  DigestAhead ahead(Utf8String(patch), [&](const Utf8String& path) {
    Dorn::Error::AddError(2);  // an errno left by a failed open
    if (path == Utf8String(paths[1])) Dorn::Error::ThrowError(Dorn::Error::kDigestUnavailable);
    return NumberedState(7);
  });
  Dorn::Error::ClearErrors();
  ASSERT_TRUE(ahead.Take(Utf8String(paths[0])).has_value());
  EXPECT_EQ(Testing::Errors(), std::vector<int>{2});
  Dorn::Error::ClearErrors();
  try {
    ahead.Take(Utf8String(paths[1]));
    ADD_FAILURE() << "no failure thrown";
  } catch (int code) {
    EXPECT_EQ(code, Dorn::Error::kDigestUnavailable);
  }
  EXPECT_EQ(Testing::Errors(), (std::vector<int>{2, Dorn::Error::kDigestUnavailable}));
  EXPECT_TRUE(ahead.Take(Utf8String(paths[2])).has_value());
}

// An entry other than the one skimmed (the patch went another way) gets
// nothing, and neither does any entry after it: the caller reads itself.
TEST(DigestAheadTest, AnotherPathEndsTheLookAhead) {
  Platform::TemporaryDirectory dir;
  std::vector<std::string> paths;
  const std::string patch = MakePatch(dir, 4, &paths);
  DigestAhead ahead(Utf8String(patch), [](const Utf8String&) { return NumberedState(1); });
  ASSERT_TRUE(ahead.Take(Utf8String(paths[0])).has_value());
  EXPECT_FALSE(ahead.Take(Utf8String(paths[2])).has_value());
  EXPECT_FALSE(ahead.Take(Utf8String(paths[2])).has_value());
  EXPECT_FALSE(ahead.Take(Utf8String(paths[3])).has_value());
}

// A missing patch gives nothing ahead: the check pass reports the patch.
TEST(DigestAheadTest, AnUnreadablePatchGivesNothing) {
  Platform::TemporaryDirectory dir;
  bool asked = false;
  DigestAhead ahead(Utf8String(dir.Join("missing.patch")), [&](const Utf8String&) {
    asked = true;
    return NumberedState(1);
  });
  EXPECT_FALSE(ahead.Take(Utf8String("f000")).has_value());
  EXPECT_FALSE(asked);
}

// Nobody takes: the second thread reads no further than kDepth entries
// ahead, then leaves when the owner goes.
TEST(DigestAheadTest, ReadsNoFurtherAheadThanItsDepth) {
  Platform::TemporaryDirectory dir;
  std::vector<std::string> paths;
  const std::string patch = MakePatch(dir, int(DigestAhead::kDepth) + 20, &paths);
  // kDepth wait: the states read and the entries skimmed ahead of them.
  const size_t limit = DigestAhead::kDepth - DigestAhead::kLookahead;
  std::atomic<size_t> calls{0};
  std::promise<void> full;
  {
    DigestAhead ahead(Utf8String(patch), [&](const Utf8String&) {
      if (++calls == limit) full.set_value();
      return NumberedState(1);
    });
    full.get_future().wait();
  }
  EXPECT_EQ(calls.load(), limit);
}

}  // namespace
}  // namespace Component::Patch::DiRavor
