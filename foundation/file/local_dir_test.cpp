/*
 * Builds a fixed tree of six files and three folders under a fresh root for each test, then checks
 * LocalDir's walk, removal, search, copy and emptiness calls against it. The fixture binds both
 * LocalDir callbacks to one Recorder, so a test reads what a call reported from recorder.entries
 * and steers it through recorder.answer. Failures are forced by installing a FileSystemWrapper
 * subclass for the life of a Platform::ScopedFileSystem. Each test then compares the recorded
 * error codes, oldest first, with what the call should leave behind.
 */
#include "foundation/file/local_dir.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/error/error_codes.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

// Entries ending in '/' are folders, the others files holding their own name.
const char* const kTree[] = {
    "a.txt",
    "b.bin",
    "sub/",
    "sub/c.txt",
    "sub/e.TXT",
    "sub/deeper/",
    "sub/deeper/d.txt",
    "sub/deeper/f.txt.bak",
    "empty/",
};
constexpr int kTreeFiles = 6;

// kTree lists each folder before anything inside it, so creating the entries in order never needs
// a parent that is not there yet.
void MakeTree(const Utf8String& root) {
  Platform::GetDefaultFileSystem().MakeDirectory(root.GetData());
  for (const char* entry : kTree) {
    std::string name = entry;
    Utf8String path = root + "/" + entry;
    // A trailing '/' marks a folder; any other entry becomes a file.
    if (name.back() == '/') {
      ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(path.GetData())) << entry;
    } else {
      // A file's contents are its own kTree entry, so "sub/c.txt" holds "sub/c.txt"; later tests
      // read this back to tell a surviving or copied file from a missing one.
      ASSERT_TRUE(WriteRaw(path, name));
    }
  }
}

// Windows will not delete a read-only file; this file system behaves the
// same, so that the force flag has something to do even for root.
class ReadOnlyRefusingFileSystem : public Platform::FileSystemWrapper {
 public:
  ReadOnlyRefusingFileSystem() : FileSystemWrapper(Platform::GetDefaultFileSystem()) {}
  int Unlink(const char* path) override {
    Platform::FileStatus status;
    // 0222 masks the write bits of owner, group and others. A file with none of them, such as the
    // 0444 and 0400 files in the forced-removal test, is refused with kDenied and left on disk.
    if (GetStatus(path, &status) == 0 && (status.permissions & 0222) == 0)
      return SystemError::kDenied;
    return FileSystemWrapper::Unlink(path);
  }
};

// Records what a walk's callback is told and answers `answer`.
class Recorder {
 public:
  using Entry = std::tuple<std::string, bool, bool>;
  // Appends (path, result, isDirectory) in call order and returns the shared answer, so setting
  // answer to false stops the caller at its first report.
  bool OnEntry(const Utf8String& path, bool result, bool isDirectory) {
    entries.emplace_back(path.ToStdString(), result, isDirectory);
    return answer;
  }
  // Source and target are joined with '>' in the first slot and the directory flag is always
  // false, so copies fit the same list as entries.
  bool OnCopy(const Utf8String& source, const Utf8String& target, bool result) {
    entries.emplace_back(source.ToStdString() + ">" + target.ToStdString(), result, false);
    return answer;
  }
  std::vector<Entry> entries;
  bool answer = true;
};

// Placeholders, so the callbacks are bound to something from construction until SetUp rebinds them
// to the recorder.
bool DefaultEntry(const Utf8String&, bool, bool) { return true; }
bool DefaultCopy(const Utf8String&, const Utf8String&, bool) { return true; }

class LocalDirTest : public FileTest {
 protected:
  // Each test starts from a fresh copy of the tree and an empty recorder.
  void SetUp() override {
    FileTest::SetUp();
    MakeTree(root);
    entryCallback.Bind(&recorder, &Recorder::OnEntry);
    copyCallback.Bind(&recorder, &Recorder::OnCopy);
  }

  Utf8String root = dir.Path("root");
  Recorder recorder;
  LocalDir::EntryCallback entryCallback{&DefaultEntry};
  LocalDir::CopyCallback copyCallback{&DefaultCopy};
};

// Visits in name order; fails (with code 1) on the entry named `stopAt`.
class ListingAction : public LocalDir::ExecuteFunctionInterface {
 public:
  bool VisitFile(const Utf8String& path, int& count) override { return Visit(path, false, count); }
  bool VisitDirectory(const Utf8String& path, int& count) override {
    return Visit(path, true, count);
  }
  std::vector<std::string> seen;
  std::string stopAt;

 private:
  // Folders get a trailing '/' in seen so the expected lists can tell them apart. Every visit
  // records code 1 and raises count. The answer turns false once the path contains stopAt; the
  // empty() check is needed because find("") returns 0, not npos, so an empty stopAt would
  // otherwise stop at the first entry.
  bool Visit(const Utf8String& path, bool isDirectory, int& count) {
    seen.push_back(path.ToStdString() + (isDirectory ? "/" : ""));
    ++count;
    Error::AddError(1);
    return seen.back().find(stopAt) == std::string::npos || stopAt.empty();
  }
};

TEST_F(LocalDirTest, WalkVisitsMatchingEntriesInOrder) {
  ListingAction all;
  // "*" at the top level gives four visits in name order; the walk does not enter sub, so
  // sub/c.txt is never seen, and the 4 returned is the count the visits raised.
  EXPECT_EQ(4, LocalDir::Walk(root, Utf8String("*"), all));
  const std::string prefix = root.ToStdString() + "/";
  EXPECT_EQ(std::vector<std::string>(
                {prefix + "a.txt", prefix + "b.bin", prefix + "empty/", prefix + "sub/"}),
            all.seen);
  // Each visit that lets the walk go on has its codes cleared.
  EXPECT_TRUE(ErrorsOldestFirst().empty());

  ListingAction text;
  // The trailing backslash stays in the visited path, and "*.txt" matches only a.txt at the top,
  // since e.TXT lies inside sub.
  EXPECT_EQ(1, LocalDir::Walk(root + "\\", Utf8String("*.txt"), text));
  EXPECT_EQ(std::vector<std::string>({root.ToStdString() + "\\a.txt"}), text.seen);

  ListingAction stopping;
  stopping.stopAt = "b.bin";
  // The walk ends when b.bin answers false, so a.txt and b.bin are counted and only the stopping
  // visit's code 1 remains.
  EXPECT_EQ(2, LocalDir::Walk(root, Utf8String("*"), stopping));
  EXPECT_EQ(Errors({1}), ErrorsOldestFirst());

  ListingAction none;
  Error::AddError(5);
  // A missing folder gives no visit and a count of 0, and the code 5 recorded just before is gone
  // afterwards.
  EXPECT_EQ(0, LocalDir::Walk(dir.Path("missing"), Utf8String("*"), none));
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(LocalDirTest, ForcedRemoveTakesTheTreeIncludingReadOnlyFiles) {
  ASSERT_TRUE(Testing::Chmod(root + "/sub/c.txt", 0444));
  ASSERT_TRUE(Testing::Chmod(root + "/a.txt", 0400));
  ReadOnlyRefusingFileSystem windowsLike;
  Platform::ScopedFileSystem scope(windowsLike);
  int count = 0;
  // windowsLike would refuse both read-only files, so success with all six files counted shows
  // forced removal gets past them.
  EXPECT_TRUE(LocalDir::RemoveDirectory(root, true, nullptr, &count));
  EXPECT_EQ(kTreeFiles, count);
  EXPECT_FALSE(Exists(root));
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(LocalDirTest, RemoveToldToTheCallback) {
  int count = 0;
  // Removing sub reports depth first in name order: c.txt, then deeper's two files, then deeper
  // itself with isDirectory true once emptied, then e.TXT. sub itself is not reported, and only
  // the four files count.
  EXPECT_TRUE(LocalDir::RemoveDirectory(root + "/sub", true, &entryCallback, &count));
  EXPECT_EQ(4, count);
  const std::string sub = root.ToStdString() + "/sub/";
  const std::vector<Recorder::Entry> expected = {
      {sub + "c.txt", true, false},
      {sub + "deeper/d.txt", true, false},
      {sub + "deeper/f.txt.bak", true, false},
      {sub + "deeper", true, true},
      {sub + "e.TXT", true, false},
  };
  EXPECT_EQ(expected, recorder.entries);
}

TEST_F(LocalDirTest, UnforcedRemoveTakesOnlyAnEmptyFolder) {
  // Starts at 7 to show that a failed removal resets the count to 0.
  int count = 7;
  // Without force a non-empty root fails with kNotEmpty followed by kSystem and a.txt is
  // untouched.
  EXPECT_FALSE(LocalDir::RemoveDirectory(root, false, nullptr, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(Errors({SystemError::kNotEmpty, kSystem}), ErrorsOldestFirst());
  EXPECT_TRUE(Exists(root + "/a.txt"));
  EXPECT_TRUE(LocalDir::RemoveDirectory(root + "/empty", false, nullptr, nullptr));
  EXPECT_FALSE(Exists(root + "/empty"));
  // Even forced, a missing folder fails with kNotFound and kSystem.
  EXPECT_FALSE(LocalDir::RemoveDirectory(dir.Path("missing"), true, nullptr, nullptr));
  EXPECT_EQ(Errors({SystemError::kNotFound, kSystem}), ErrorsOldestFirst());
}

TEST_F(LocalDirTest, RemoveStopsAtTheFirstFileThatStays) {
  FaultyFileSystem faults;
  // Unlinks of the path matching "d.txt" fail with kIo.
  faults.Fail(FaultyFileSystem::kUnlink, SystemError::kIo, -1, "d.txt");
  Platform::ScopedFileSystem scope(faults);
  int count = 0;
  // Entries go in name order, so a.txt, b.bin, empty and sub/c.txt are removed before
  // sub/deeper/d.txt fails, and that failure ends the whole removal, leaving f.txt.bak and e.TXT
  // as well.
  EXPECT_FALSE(LocalDir::RemoveDirectory(root, true, nullptr, &count));
  EXPECT_EQ(Errors({SystemError::kIo, kSystem}), ErrorsOldestFirst());
  // a.txt, b.bin, empty/ and sub/c.txt went before sub/deeper/d.txt stopped it.
  EXPECT_FALSE(Exists(root + "/a.txt"));
  EXPECT_FALSE(Exists(root + "/sub/c.txt"));
  EXPECT_TRUE(Exists(root + "/sub/deeper/d.txt"));
  EXPECT_TRUE(Exists(root + "/sub/deeper/f.txt.bak"));
  EXPECT_TRUE(Exists(root + "/sub/e.TXT"));
  // Only files count; the folder "empty" does not.
  EXPECT_EQ(3, count);
}

TEST_F(LocalDirTest, RemoveCallbackCanStopTheWalk) {
  recorder.answer = false;
  int count = 0;
  // With every report answered false, only the first entry, a.txt, is reported and counted; the
  // removal then ends with kRemoveCancelled alone and b.bin stays.
  EXPECT_FALSE(LocalDir::RemoveDirectory(root, true, &entryCallback, &count));
  EXPECT_EQ(Errors({Dorn::Error::kRemoveCancelled}), ErrorsOldestFirst());
  EXPECT_EQ(1u, recorder.entries.size());
  EXPECT_EQ(1, count);
  EXPECT_TRUE(Exists(root + "/b.bin"));
}

TEST_F(LocalDirTest, RemoveDoesNotFollowLinksToFolders) {
  Utf8String outside = dir.Path("outside");
  MakeTree(outside);
  // The link inside root points at a second full tree outside it.
  ASSERT_EQ(0, Platform::GetDefaultFileSystem().CreateSymbolicLink(outside.GetData(),
                                                                   (root + "/link").GetData()));
  EXPECT_TRUE(LocalDir::RemoveDirectory(root, true, nullptr, nullptr));
  EXPECT_FALSE(Exists(root));
  // The outside file still holds its own name, so removal took the link without descending into
  // its target.
  EXPECT_EQ("sub/c.txt", ReadRaw(outside + "/sub/c.txt"));
}

TEST_F(LocalDirTest, RemoveContentsEmptiesAFolder) {
  int count = 0;
  // All six files and the folders below root go, but root itself stays, which IsDirectoryEmpty
  // then confirms.
  EXPECT_TRUE(LocalDir::RemoveContents(root, nullptr, &count));
  EXPECT_EQ(kTreeFiles, count);
  EXPECT_TRUE(IsDirectory(root));
  EXPECT_TRUE(LocalDir::IsDirectoryEmpty(root));
  // A missing folder fails with kNotDirectoryToEmpty only, with no system code after it.
  EXPECT_FALSE(LocalDir::RemoveContents(dir.Path("missing"), nullptr, &count));
  EXPECT_EQ(Errors({Dorn::Error::kNotDirectoryToEmpty}), ErrorsOldestFirst());
}

TEST_F(LocalDirTest, FindCountsFilesMatchingTheFullPath) {
  const struct {
    const char* pattern;
    int count;
  } cases[] = {
      {"*.txt", 3},       {"*.TXT", 1},      {"*", kTreeFiles}, {"", 0},
      {"*/sub/?.txt", 1}, {"*/deeper/*", 2}, {"a.txt", 0},  // the whole path must match
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that Find writes the count on success.
    int count = -1;
    EXPECT_TRUE(LocalDir::Find(root, Utf8String(c.pattern), nullptr, &count)) << c.pattern;
    EXPECT_EQ(c.count, count) << c.pattern;
  }
  int count = -1;
  // A missing folder fails with kNotDirectoryToFind; a file given as the folder fails as well.
  EXPECT_FALSE(LocalDir::Find(dir.Path("missing"), Utf8String("*"), nullptr, &count));
  EXPECT_EQ(Errors({Dorn::Error::kNotDirectoryToFind}), ErrorsOldestFirst());
  EXPECT_FALSE(LocalDir::Find(root + "/a.txt", Utf8String("*"), nullptr, &count));
}

TEST_F(LocalDirTest, FindReportsEveryEntryAndCanBeStopped) {
  int count = 0;
  // The callback hears every entry below sub, folders included, with result telling whether it
  // matched: deeper, f.txt.bak and e.TXT come with false, and only the two matches are counted.
  EXPECT_TRUE(LocalDir::Find(root + "/sub", Utf8String("*.txt"), &entryCallback, &count));
  EXPECT_EQ(2, count);
  const std::string sub = root.ToStdString() + "/sub/";
  const std::vector<Recorder::Entry> expected = {
      {sub + "c.txt", true, false},        {sub + "deeper", false, true},
      {sub + "deeper/d.txt", true, false}, {sub + "deeper/f.txt.bak", false, false},
      {sub + "e.TXT", false, false},
  };
  EXPECT_EQ(expected, recorder.entries);

  recorder.entries.clear();
  recorder.answer = false;
  // Answering false ends the search after its first report with kFindCancelled.
  EXPECT_FALSE(LocalDir::Find(root, Utf8String("*"), &entryCallback, &count));
  EXPECT_EQ(Errors({Dorn::Error::kFindCancelled}), ErrorsOldestFirst());
  EXPECT_EQ(1u, recorder.entries.size());
}

TEST_F(LocalDirTest, CopyCopiesTheTree) {
  // The target mixes '\' and '/' and none of its folders exist; reading the copy back through '/'
  // paths shows Copy makes the whole chain and treats '\' as a separator.
  Utf8String target = dir.Path("copy\\of/root");
  int count = 0;
  // Each file is counted once; folders, empty included, are made but not counted.
  EXPECT_TRUE(LocalDir::Copy(root, target, false, nullptr, &count));
  EXPECT_EQ(kTreeFiles, count);
  for (const char* entry : kTree) {
    std::string name = entry;
    Utf8String copied = dir.Path("copy/of/root/") + entry;
    if (name.back() == '/') {
      EXPECT_TRUE(IsDirectory(copied)) << entry;
    } else {
      EXPECT_EQ(name, ReadRaw(copied)) << entry;
    }
  }
}

TEST_F(LocalDirTest, CopyOverwritesOnlyWhenAsked) {
  Utf8String target = dir.Path("target");
  ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(target.GetData()));
  ASSERT_TRUE(WriteRaw(target + "/a.txt", "mine"));
  int count = 0;
  // Without overwrite the existing a.txt keeps "mine" and is neither counted nor reported; the
  // callback hears the other five files, b.bin first.
  EXPECT_TRUE(LocalDir::Copy(root, target, false, &copyCallback, &count));
  EXPECT_EQ(kTreeFiles - 1, count);
  EXPECT_EQ("mine", ReadRaw(target + "/a.txt"));
  EXPECT_EQ(static_cast<size_t>(kTreeFiles - 1), recorder.entries.size());
  EXPECT_EQ(root.ToStdString() + "/b.bin>" + target.ToStdString() + "/b.bin",
            std::get<0>(recorder.entries[0]));

  // Makes the target folder read-only before copying into it with overwrite.
  ASSERT_TRUE(Testing::Chmod(target, 0555));
  // With overwrite all six files are copied, a.txt is replaced, and the folder's mode ends as
  // 0755.
  EXPECT_TRUE(LocalDir::Copy(root, target, true, nullptr, &count));
  EXPECT_EQ(kTreeFiles, count);
  EXPECT_EQ("a.txt", ReadRaw(target + "/a.txt"));
  EXPECT_EQ(0755u, Testing::Permissions(target));  // overwrite clears read-only
}

TEST_F(LocalDirTest, CopyFailures) {
  int count = 0;
  // A missing source fails with kNotDirectoryToCopy, an empty destination with kEmptyDestination.
  EXPECT_FALSE(LocalDir::Copy(dir.Path("missing"), dir.Path("t"), false, nullptr, &count));
  EXPECT_EQ(Errors({Dorn::Error::kNotDirectoryToCopy}), ErrorsOldestFirst());
  EXPECT_FALSE(LocalDir::Copy(root, Utf8String(""), false, nullptr, &count));
  EXPECT_EQ(Errors({Dorn::Error::kEmptyDestination}), ErrorsOldestFirst());

  FaultyFileSystem faults;
  // Every write fails with kNoSpace, so the copy fails with kNoSpace and kSystem and counts no
  // file.
  faults.Fail(FaultyFileSystem::kWrite, SystemError::kNoSpace);
  Platform::ScopedFileSystem scope(faults);
  EXPECT_FALSE(LocalDir::Copy(root, dir.Path("full"), false, nullptr, &count));
  EXPECT_EQ(Errors({SystemError::kNoSpace, kSystem}), ErrorsOldestFirst());
  EXPECT_EQ(0, count);
}

TEST_F(LocalDirTest, DirectoryEmptiness) {
  EXPECT_TRUE(LocalDir::IsDirectoryEmpty(root + "/empty"));
  EXPECT_FALSE(LocalDir::IsDirectoryEmpty(root));
  // Backslash separators are accepted; deeper holds two files.
  EXPECT_FALSE(LocalDir::IsDirectoryEmpty(root + "\\sub\\deeper"));
  // A missing folder counts as empty.
  EXPECT_TRUE(LocalDir::IsDirectoryEmpty(dir.Path("missing")));
}

}  // namespace
}  // namespace Dorn::File
