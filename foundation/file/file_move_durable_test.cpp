/*
 * Tests the durable move and the volume flush. A wrapping file system logs the syncs, closes,
 * renames, and folder and volume syncs they issue, and the tests check that order, the files left
 * on disk and the error ring. The log can also make the file, folder or volume flush fail with a
 * chosen errno, which shows which side of the rename a failure leaves the destination on.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/error/error_codes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

// Logs the calls that matter for durability, in order, and fails the two
// flushes on demand.
class FlushLog : public Platform::FileSystemWrapper {
 public:
  FlushLog() : FileSystemWrapper(Platform::GetDefaultFileSystem()) {}

  // Opens are not logged; the name is only remembered so a later sync or close can be logged by
  // path.
  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    const int error = FileSystemWrapper::Open(path, flags, handle);
    if (error == 0) names_[*handle] = path;
    return error;
  }
  int Close(Platform::FileHandle handle) override {
    calls.push_back("close " + names_[handle]);
    return FileSystemWrapper::Close(handle);
  }
  int Sync(Platform::FileHandle handle) override {
    calls.push_back("sync " + names_[handle]);
    // An injected error replaces the real sync instead of following it.
    return syncError != 0 ? syncError : FileSystemWrapper::Sync(handle);
  }
  int Rename(const char* from, const char* to) override {
    calls.push_back(std::string("rename ") + from + " > " + to);
    return FileSystemWrapper::Rename(from, to);
  }
  int SyncDirectory(const char* path) override {
    calls.push_back(std::string("sync folder ") + path);
    return folderError != 0 ? folderError : FileSystemWrapper::SyncDirectory(path);
  }
  int SyncVolume(const char* path) override {
    calls.push_back(std::string("sync volume ") + path);
    return volumeError != 0 ? volumeError : FileSystemWrapper::SyncVolume(path);
  }

  std::vector<std::string> calls;
  int syncError = 0;
  int folderError = 0;
  int volumeError = 0;

 private:
  // Maps each handle to the path it was opened by; entries stay after close.
  std::map<Platform::FileHandle, std::string> names_;
};

class DurableMoveTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(dir.Path("sub").GetData()));
    ASSERT_TRUE(WriteRaw(source, "new"));
    ASSERT_TRUE(WriteRaw(target, "old"));
  }

  Utf8String source = dir.Path("source.tmp2");
  // The destination sits in its own subfolder, so the folder flush names sub and not the test
  // folder.
  Utf8String target = dir.Path("sub/target.bin");
  FlushLog log;
};

TEST_F(DurableMoveTest, FlushesTheFileBeforeAndTheFolderAfterTheRename) {
  {
    // The log is installed only for the move itself.
    Platform::ScopedFileSystem scope(log);
    ASSERT_TRUE(MoveFileReplaceDurable(source, target, true, 10));
  }
  const std::string from = source.ToStdString(), to = target.ToStdString();
  // Only the overridden calls log, so these four entries are the whole durable sequence: flush and
  // close the source, rename, then flush the target's folder.
  const std::vector<std::string> expected = {"sync " + from, "close " + from,
                                             "rename " + from + " > " + to,
                                             "sync folder " + dir.Path("sub").ToStdString()};
  EXPECT_EQ(expected, log.calls);
  EXPECT_EQ("new", ReadRaw(target));
  EXPECT_EQ("<missing>", ReadRaw(source));
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(DurableMoveTest, BackslashDestinationFlushesItsFolder) {
  const Utf8String backslashed = dir.Path() + "\\sub\\target.bin";
  {
    Platform::ScopedFileSystem scope(log);
    ASSERT_TRUE(MoveFileReplaceDurable(source, backslashed, false, 0));
  }
  ASSERT_FALSE(log.calls.empty());
  // A backslash counts as a separator, so the flushed folder is the destination's path up to its
  // last backslash.
  EXPECT_EQ("sync folder " + dir.Path().ToStdString() + "\\sub", log.calls.back());
  EXPECT_EQ("new", ReadRaw(target));
}

TEST_F(DurableMoveTest, FlushFailures) {
  struct Case {
    const char* name;
    int syncError, folderError;
    bool result;
    Errors codes;
    const char* targetAfter;
    bool renamed;
  };
  const Case cases[] = {
      // The old target must stay when the new data may not be on the disk.
      {"file flush fails", SystemError::kIo, 0, false, {SystemError::kIo, kSystem}, "old", false},
      // The rename is done; the caller must still hear that it may not last.
      {"folder flush fails", 0, SystemError::kIo, false, {SystemError::kIo, kSystem}, "new", true},
      {"folder cannot be flushed here", 0, SystemError::kInvalid, true, {}, "new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites both files because a case that renamed leaves the source missing and the
    // target new.
    ASSERT_TRUE(WriteRaw(source, "new"));
    ASSERT_TRUE(WriteRaw(target, "old"));
    // Errors and the call log are cleared per case so that each case's expectations see only its
    // own move.
    Error::ClearErrors();
    log.calls.clear();
    log.syncError = c.syncError;
    log.folderError = c.folderError;
    bool result;
    {
      Platform::ScopedFileSystem scope(log);
      // With retries 0 and a working rename, the outcome rests on the two injected flush errors.
      result = MoveFileReplaceDurable(source, target, true, 0);
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.codes, ErrorsOldestFirst());
    EXPECT_EQ(c.targetAfter, ReadRaw(target));
    EXPECT_EQ(c.renamed ? "<missing>" : "new", ReadRaw(source));
  }
}

TEST_F(DurableMoveTest, MissingSourceRecords10708WithoutTouchingTheDisk) {
  {
    Platform::ScopedFileSystem scope(log);
    EXPECT_FALSE(MoveFileReplaceDurable(dir.Path("missing"), target, true, 10));
  }
  EXPECT_EQ(Errors({Dorn::Error::kNoSuchFile}), ErrorsOldestFirst());
  // The source check comes before any open, so not even the source's flush is logged.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ("old", ReadRaw(target));
}

TEST_F(DurableMoveTest, FlushVolumeWaitsForTheVolumeOfAnyPath) {
  {
    Platform::ScopedFileSystem scope(log);
    EXPECT_TRUE(FlushVolume(target));
    // Set between the two calls so that only the second flush fails, recording its kIo and the
    // system marker.
    log.volumeError = SystemError::kIo;
    EXPECT_FALSE(FlushVolume(dir.Path()));
  }
  const std::vector<std::string> expected = {"sync volume " + target.ToStdString(),
                                             "sync volume " + dir.Path().ToStdString()};
  EXPECT_EQ(expected, log.calls);
  EXPECT_EQ(Errors({SystemError::kIo, kSystem}), ErrorsOldestFirst());
}

}  // namespace
}  // namespace Dorn::File
