/*
 * Tests deleting and moving against a real temporary folder, with a fault-injecting file system
 * installed to make unlink and rename fail a chosen number of times with chosen errno values. Its
 * call log shows how many attempts each operation made, how far apart they were, and whether
 * read-only was cleared. The checks then read the files and the error ring directly. The cases
 * cover retry counts, errors that end the loop at once, the force step, links planted at the
 * file's name, and replacing versus non-replacing moves.
 */
#include "foundation/file/file_move.h"

#include <gtest/gtest.h>

#include "foundation/error/error_codes.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

class FileMoveTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_TRUE(WriteRaw(source, "new contents"));
  }

  Utf8String source = dir.Path("source.bin");
  Utf8String target = dir.Path("target.bin");
  // Installed only where a test opens a ScopedFileSystem with it; otherwise calls reach the real
  // file system.
  FaultyFileSystem faults;
};

// Gaps between the attempts of a retry loop: at least the 100 ms wait, and
// not wildly more even on a loaded machine.
void ExpectRetryGaps(const std::vector<FaultyFileSystem::Call>& calls) {
  for (size_t i = 1; i < calls.size(); ++i) {
    // Unsigned subtraction gives the right gap even if the tick counter wraps between attempts.
    uint32_t gap = calls[i].tick - calls[i - 1].tick;
    // 99 lets the measured gap fall one tick short of the 100 ms wait.
    EXPECT_GE(gap, 99u) << "attempt " << i;
    EXPECT_LT(gap, 1000u) << "attempt " << i;
  }
}

TEST_F(FileMoveTest, DeleteRemovesAFile) {
  EXPECT_TRUE(DeleteFile(source, false, 0));
  EXPECT_FALSE(Exists(source));
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(FileMoveTest, DeleteAcceptsBackslashes) {
  ASSERT_TRUE(WriteRaw(dir.Path("back.txt"), "x"));
  EXPECT_TRUE(DeleteFile(dir.Path() + "\\back.txt", false, 0));
  EXPECT_FALSE(Exists(dir.Path("back.txt")));
}

TEST_F(FileMoveTest, DeleteOfAMissingFileOrADirectoryRecords10708AtOnce) {
  ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(dir.Path("sub").GetData()));
  Platform::ScopedFileSystem scope(faults);
  for (const Utf8String& path : {dir.Path("missing"), dir.Path("sub")}) {
    // Force and ten retries change nothing: the missing-file check runs before the force step and
    // before any wait, so each path gets a single unlink.
    EXPECT_FALSE(DeleteFile(path, true, 10));
    EXPECT_EQ(Errors({Dorn::Error::kNoSuchFile}), ErrorsOldestFirst());
  }
  EXPECT_EQ(2u, faults.CallsOf(FaultyFileSystem::kUnlink).size());
  EXPECT_TRUE(Exists(dir.Path("sub")));
}

TEST_F(FileMoveTest, DeleteOfAFileThatStaysBusyRetriesEvery100Milliseconds) {
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kBusy);
  Platform::ScopedFileSystem scope(faults);
  // Three retries mean four unlinks, each failing busy, and the last busy error is what gets
  // recorded.
  EXPECT_FALSE(DeleteFile(source, false, 3));
  std::vector<FaultyFileSystem::Call> unlinks = faults.CallsOf(FaultyFileSystem::kUnlink);
  ASSERT_EQ(4u, unlinks.size());
  ExpectRetryGaps(unlinks);
  EXPECT_EQ(Errors({SystemError::kBusy, kSystem}), ErrorsOldestFirst());
  EXPECT_TRUE(Exists(source));
}

TEST_F(FileMoveTest, DeleteSucceedsOnceTheFileIsReleased) {
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kBusy, 2);
  Platform::ScopedFileSystem scope(faults);
  // Two busy failures and then a success make three unlinks, well within the ten retries.
  EXPECT_TRUE(DeleteFile(source, false, 10));
  EXPECT_EQ(3u, faults.CallsOf(FaultyFileSystem::kUnlink).size());
  EXPECT_FALSE(Exists(source));
}

TEST_F(FileMoveTest, DeleteGivesUpAtOnceOnAnErrorThatCannotPass) {
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kReadOnlyVolume);
  Platform::ScopedFileSystem scope(faults);
  // A read-only volume error is not retryable, so the five retries go unused.
  EXPECT_FALSE(DeleteFile(source, true, 5));
  // One round: the plain delete and the one after clearing read-only.
  EXPECT_EQ(2u, faults.CallsOf(FaultyFileSystem::kUnlink).size());
  EXPECT_EQ(Errors({SystemError::kReadOnlyVolume, kSystem}), ErrorsOldestFirst());
}

// A read-only file refuses the first delete, as Windows would; force clears
// the attribute and deletes in the same round.
TEST_F(FileMoveTest, ForcedDeleteClearsReadOnlyInTheFirstRound) {
  ASSERT_TRUE(Testing::Chmod(source, 0444));
  // Only the first unlink fails, so the unlink after clearing read-only succeeds, still in round
  // one and with no retries.
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kDenied, 1);
  Platform::ScopedFileSystem scope(faults);
  EXPECT_TRUE(DeleteFile(source, true, 0));
  EXPECT_FALSE(Exists(source));
  std::vector<FaultyFileSystem::Call> chmods = faults.CallsOf(FaultyFileSystem::kSetPermissions);
  ASSERT_EQ(1u, chmods.size());
  EXPECT_EQ(source.GetData(), chmods[0].path);
  EXPECT_EQ(2u, faults.CallsOf(FaultyFileSystem::kUnlink).size());
}

// Clearing the read-only bit changes the file at the name itself: a link
// planted there (by someone who may write the folder) does not pass the
// change on to its target.
TEST_F(FileMoveTest, ForcedDeleteNeverChangesALinksTarget) {
  const Utf8String secret = dir.Path("secret");
  ASSERT_TRUE(WriteRaw(secret, "secret"));
  ASSERT_TRUE(Testing::Chmod(secret, 0444));
  Platform::GetDefaultFileSystem().Unlink(source.GetData());
  ASSERT_EQ(
      0, Platform::GetDefaultFileSystem().CreateSymbolicLink(secret.GetData(), source.GetData()));
  faults.Fail(FaultyFileSystem::kUnlink, EACCES, 1);
  Platform::ScopedFileSystem scope(faults);
  // The result is not checked; only the link's target matters here.
  DeleteFile(source, true, 0);
  EXPECT_EQ(0444u, Testing::Permissions(secret));
  EXPECT_EQ("secret", ReadRaw(secret));
}

TEST_F(FileMoveTest, UnforcedDeleteLeavesReadOnlyAlone) {
  ASSERT_TRUE(Testing::Chmod(source, 0444));
  // Every unlink fails, and without force the read-only attribute is never touched.
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kDenied);
  Platform::ScopedFileSystem scope(faults);
  EXPECT_FALSE(DeleteFile(source, false, 0));
  EXPECT_EQ(Errors({SystemError::kDenied, kSystem}), ErrorsOldestFirst());
  EXPECT_TRUE(faults.CallsOf(FaultyFileSystem::kSetPermissions).empty());
  EXPECT_EQ(0444u, Testing::Permissions(source));
}

TEST_F(FileMoveTest, MoveReplacesAReadOnlyDestinationWithOneRename) {
  ASSERT_TRUE(WriteRaw(target, "old contents"));
  ASSERT_TRUE(Testing::Chmod(target, 0444));
  Platform::ScopedFileSystem scope(faults);
  // Succeeds with one rename and no unlink; force has nothing to clear because the rename does not
  // fail.
  EXPECT_TRUE(MoveFileReplace(source, target, true, 10));
  EXPECT_EQ("new contents", ReadRaw(target));
  EXPECT_FALSE(Exists(source));
  // The destination is never deleted first, so it cannot go missing.
  EXPECT_TRUE(faults.CallsOf(FaultyFileSystem::kUnlink).empty());
  EXPECT_EQ(1u, faults.CallsOf(FaultyFileSystem::kRename).size());
}

TEST_F(FileMoveTest, MoveOfAMissingSourceRecords10708WithoutTouchingAnything) {
  ASSERT_TRUE(WriteRaw(target, "old"));
  Platform::ScopedFileSystem scope(faults);
  // The source check fails before the round loop, so no rename is tried.
  EXPECT_FALSE(MoveFileReplace(dir.Path("missing"), target, true, 10));
  EXPECT_EQ(Errors({Dorn::Error::kNoSuchFile}), ErrorsOldestFirst());
  EXPECT_TRUE(faults.CallsOf(FaultyFileSystem::kRename).empty());
  EXPECT_EQ("old", ReadRaw(target));
}

TEST_F(FileMoveTest, MoveRetriesABusyFileAndKeepsTheDestination) {
  ASSERT_TRUE(WriteRaw(target, "old"));
  faults.Fail(FaultyFileSystem::kRename, SystemError::kTextBusy);
  Platform::ScopedFileSystem scope(faults);
  // Two retries give three renames; the failed renames leave both files as they were.
  EXPECT_FALSE(MoveFileReplace(source, target, false, 2));
  std::vector<FaultyFileSystem::Call> renames = faults.CallsOf(FaultyFileSystem::kRename);
  ASSERT_EQ(3u, renames.size());
  ExpectRetryGaps(renames);
  EXPECT_EQ(Errors({SystemError::kTextBusy, kSystem}), ErrorsOldestFirst());
  EXPECT_EQ("old", ReadRaw(target));
  EXPECT_EQ("new contents", ReadRaw(source));
}

TEST_F(FileMoveTest, ForcedMoveClearsTheSourceReadOnlyAndTriesAgain) {
  ASSERT_TRUE(Testing::Chmod(source, 0444));
  // One failure is enough to reach the forced step: read-only is cleared on the source and the
  // second rename in the same round succeeds.
  faults.Fail(FaultyFileSystem::kRename, SystemError::kNotPermitted, 1);
  Platform::ScopedFileSystem scope(faults);
  EXPECT_TRUE(MoveFileReplace(source, target, true, 0));
  EXPECT_EQ("new contents", ReadRaw(target));
  // The test expects 0644, the source's mode after read-only is cleared from 0444, since the
  // rename carries the source file over.
  EXPECT_EQ(0644u, Testing::Permissions(target));
}

TEST_F(FileMoveTest, MoveIntoAMissingFolderFailsWithoutRetrying) {
  Platform::ScopedFileSystem scope(faults);
  // A missing destination folder is not retryable, so there is one rename despite five retries.
  EXPECT_FALSE(MoveFileReplace(source, dir.Path("none/target"), false, 5));
  EXPECT_EQ(1u, faults.CallsOf(FaultyFileSystem::kRename).size());
  EXPECT_EQ(Errors({SystemError::kNotFound, kSystem}), ErrorsOldestFirst());
}

TEST_F(FileMoveTest, PlainMoveNeverReplaces) {
  ASSERT_TRUE(WriteRaw(target, "old"));
  // The non-replacing rename reports the existing target, and force does not turn it into a
  // replace.
  EXPECT_FALSE(MoveFile(source, target, true, 0));
  EXPECT_EQ(Errors({SystemError::kExists, kSystem}), ErrorsOldestFirst());
  EXPECT_EQ("old", ReadRaw(target));
  Utf8String fresh = dir.Path("fresh.bin");
  EXPECT_TRUE(MoveFile(source, fresh, false, 0));
  EXPECT_EQ("new contents", ReadRaw(fresh));
  EXPECT_FALSE(Exists(source));
  // The source is gone after the move, so the source check records kNoSuchFile.
  EXPECT_FALSE(MoveFile(source, fresh, false, 0));
  EXPECT_EQ(Errors({Dorn::Error::kNoSuchFile}), ErrorsOldestFirst());
}

}  // namespace
}  // namespace Dorn::File
