#include "component/patch/diravor/replacement_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

using Dorn::File::Testing::ErrorsOldestFirst;
using Dorn::File::Testing::ReadRaw;
using Dorn::File::Testing::TempDir;
using Dorn::File::Testing::WriteRaw;
using Dorn::Misc::Utf8String;
using Errors = std::deque<int>;

constexpr int kSystem = Dorn::Error::kSystemErrorMarker;

// Logs the volume flushes and the moves (by base names), and fails
// the `occurrence`th call whose log line equals `failing`.
class FlushLog : public Platform::FileSystemWrapper {
 public:
  FlushLog() : FileSystemWrapper(Platform::GetDefaultFileSystem()) {}

  int RenameIn(Platform::FileHandle fromFolder, const char* from, Platform::FileHandle toFolder,
               const char* to, bool replace) override {
    return Log("rename " + Base(from) + " > " + Base(to), [&] {
      return FileSystemWrapper::RenameIn(fromFolder, from, toFolder, to, replace);
    });
  }
  int SyncVolume(const char* path) override {
    return Log("sync volume", [&] { return FileSystemWrapper::SyncVolume(path); });
  }

  std::vector<std::string> calls;
  std::string failing;
  int occurrence = 1;

 private:
  static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  template <typename Call>
  int Log(const std::string& line, Call call) {
    calls.push_back(line);
    if (line == failing && --occurrence == 0) {
      failing.clear();
      return SystemError::kIo;
    }
    return call();
  }
};

class ReplacementBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dorn::Error::ClearErrors();
    ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(dir.Path("sub").GetData()));
    ASSERT_EQ(0, tree.Open(dir.Path().ToStdString()));
    Fill();
  }
  // Three new files waiting, two in the top folder and one below.
  void Fill() {
    for (const char* name : {"a", "b", "sub/c"}) {
      ASSERT_TRUE(WriteRaw(Target(name), "old"));
      ASSERT_TRUE(WriteRaw(Target(name) + ".tmp2", std::string("new ") + name));
      batch.Add(std::string(name) + ".tmp2", name);
    }
  }
  // The file on the disk; the batch itself names it relative to the tree.
  Utf8String Target(const std::string& name) const { return dir.Path(name); }

  TempDir dir;
  Platform::ConfinedTree tree;
  ReplacementBatch batch{10, tree, dir.Path()};
  FlushLog log;
};

TEST_F(ReplacementBatchTest, FlushesTheVolumeBeforeAndAfterMovingEveryFile) {
  {
    Platform::ScopedFileSystem scope(log);
    ASSERT_TRUE(batch.Commit(0));
  }
  const std::vector<std::string> expected = {
      "sync volume", "rename a.tmp2 > a", "rename b.tmp2 > b", "rename c.tmp2 > c", "sync volume"};
  EXPECT_EQ(expected, log.calls);
  for (const char* name : {"a", "b", "sub/c"}) {
    EXPECT_EQ(std::string("new ") + name, ReadRaw(Target(name))) << name;
  }
  EXPECT_TRUE(batch.IsEmpty());
  EXPECT_FALSE(batch.Claims("a"));
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(ReplacementBatchTest, FailureMovesNothingMoreAndDeletesTheRest) {
  struct Case {
    const char* failing;
    int occurrence;
    const char* a;
    const char* b;  // what the targets hold afterwards
  };
  const Case cases[] = {
      // The data may not be on the disk: no target may take it.
      {"sync volume", 1, "old", "old"},
      {"rename b.tmp2 > b", 1, "new a", "old"},
      // The moves are done; only their lasting is in doubt.
      {"sync volume", 2, "new a", "new b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing + std::string(" #") + std::to_string(c.occurrence));
    Dorn::Error::ClearErrors();
    Fill();
    log.failing = c.failing;
    log.occurrence = c.occurrence;
    {
      Platform::ScopedFileSystem scope(log);
      EXPECT_FALSE(batch.Commit(0));
    }
    EXPECT_EQ(Errors({SystemError::kIo, kSystem}), ErrorsOldestFirst());
    EXPECT_EQ(c.a, ReadRaw(Target("a")));
    EXPECT_EQ(c.b, ReadRaw(Target("b")));
    for (const char* name : {"a", "b", "sub/c"}) {
      EXPECT_EQ("<missing>", ReadRaw(Target(name) + ".tmp2")) << name;
    }
    EXPECT_TRUE(batch.IsEmpty());
  }
}

// Its own waiting files count too: an entry that deletes or writes "a.tmp2"
// must not pull a waiting file away from under the batch, nor may one whose
// temporary files would be a waiting file or target.
TEST_F(ReplacementBatchTest, ClaimsItsTargetsAndWaitingFilesUnderEitherSeparator) {
  ReplacementBatch other(10, tree, dir.Path());
  other.Add("d.tmp", "e");
  other.Add("f/g.tmp2", "h.tmp");
  struct Case {
    const ReplacementBatch& batch;
    const char* target;
    bool claimed;
  };
  const Case cases[] = {
      {batch, "sub/c", true},       {batch, "sub\\c", true}, {batch, "sub\\c.tmp2", true},
      {batch, "a.tmp2", true},      {batch, "sub/a", false}, {batch, "a.tmp", false},
      {batch, "c", false},          {other, "d", true},      {other, "d.tmp", true},
      {other, "e", true},           {other, "f\\g", true},   {other, "h", true},
      {other, "h.tmp", true},       {other, "f", false},     {other, "d.tmp2", false},
      {other, "h.tmp.tmp3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.claimed, c.batch.Claims(c.target)) << c.target;
}

TEST_F(ReplacementBatchTest, FullAtItsCapacity) {
  ReplacementBatch small(2, tree, dir.Path());
  EXPECT_TRUE(small.IsEmpty());
  small.Add("a.tmp2", "a");
  EXPECT_FALSE(small.IsFull());
  small.Add("b.tmp2", "b");
  EXPECT_TRUE(small.IsFull());
  small.Discard();
  EXPECT_TRUE(small.IsEmpty());
}

TEST_F(ReplacementBatchTest, DestroyedUncommittedItLeavesNoTemporaryFile) {
  {
    ReplacementBatch dropped(4, tree, dir.Path());
    ASSERT_TRUE(WriteRaw(Target("d.tmp2"), "new d"));
    dropped.Add("d.tmp2", "d");
  }
  EXPECT_EQ("<missing>", ReadRaw(Target("d.tmp2")));
  EXPECT_EQ("<missing>", ReadRaw(Target("d")));
}

}  // namespace
}  // namespace Component::Patch::DiRavor
