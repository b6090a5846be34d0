/*
 * Tests the default file system's file, folder, rename, volume and error-classification calls,
 * plus ScopedFileSystem, against a temporary folder. The fixture's WriteFile creates or truncates
 * a file and writes it in one call. ReadFile reads it back in 7-byte pieces and returns
 * "<missing>" when the open fails. Exists reports whether GetStatus succeeds. BusyUnlink overrides
 * only Unlink, which shows that a wrapper passes every other call on to the file system it wraps.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/temporary_directory.h"

namespace Platform {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  FileSystem& fs = GetDefaultFileSystem();
  TemporaryDirectory dir;

  void WriteFile(const std::string& path, const std::string& text) {
    FileHandle handle;
    ASSERT_EQ(0, fs.Open(path.c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, &handle));
    size_t done = 0;
    ASSERT_EQ(0, fs.Write(handle, text.data(), text.size(), &done));
    ASSERT_EQ(text.size(), done);
    ASSERT_EQ(0, fs.Close(handle));
  }

  std::string ReadFile(const std::string& path) {
    FileHandle handle;
    std::string text;
    if (fs.Open(path.c_str(), kOpenRead, &handle) != 0) return "<missing>";
    char buffer[7];  // small on purpose: several reads per file
    size_t done = 0;
    // The loop stops on an error or on a read of 0 bytes, which marks the end of the file.
    while (fs.Read(handle, buffer, sizeof buffer, &done) == 0 && done > 0)
      text.append(buffer, done);
    fs.Close(handle);
    return text;
  }

  bool Exists(const std::string& path) {
    FileStatus status;
    return fs.GetStatus(path.c_str(), &status) == 0;
  }
};

TEST_F(FileSystemTest, WritesReadsSeeksAndMeasures) {
  ASSERT_FALSE(dir.GetPath().empty());
  std::string path = dir.Join("data.bin");
  WriteFile(path, "0123456789abcdef");
  EXPECT_EQ("0123456789abcdef", ReadFile(path));

  FileHandle handle;
  ASSERT_EQ(0, fs.Open(path.c_str(), kOpenRead | kOpenWrite, &handle));
  uint64_t size = 0, position = 0;
  EXPECT_EQ(0, fs.GetSize(handle, &size));
  EXPECT_EQ(16u, size);
  // Seeking -4 from the end of 16 bytes gives 12. Writing "WXYZ!" there moves the position to 17
  // and grows the file by one byte.
  EXPECT_EQ(0, fs.Seek(handle, -4, kSeekEnd, &position));
  EXPECT_EQ(12u, position);
  size_t done = 0;
  EXPECT_EQ(0, fs.Write(handle, "WXYZ!", 5, &done));
  EXPECT_EQ(0, fs.Seek(handle, 0, kSeekCurrent, &position));
  EXPECT_EQ(17u, position);
  EXPECT_EQ(0, fs.Seek(handle, 2, kSeekBegin, &position));
  char two[2];
  EXPECT_EQ(0, fs.Read(handle, two, 2, &done));
  EXPECT_EQ("23", std::string(two, done));
  // Origin 3 is outside Begin through End, so the call fails before lseek is reached.
  EXPECT_EQ(EINVAL, fs.Seek(handle, 0, static_cast<SeekOrigin>(3), &position));
  EXPECT_EQ(0, fs.Close(handle));
  EXPECT_EQ("0123456789abWXYZ!", ReadFile(path));
}

TEST_F(FileSystemTest, AppendWritesAtTheEnd) {
  std::string path = dir.Join("log.txt");
  WriteFile(path, "one;");
  FileHandle handle;
  ASSERT_EQ(0, fs.Open(path.c_str(), kOpenWrite | kOpenAppend, &handle));
  size_t done = 0;
  EXPECT_EQ(0, fs.Write(handle, "two;", 4, &done));
  fs.Close(handle);
  EXPECT_EQ("one;two;", ReadFile(path));
}

TEST_F(FileSystemTest, OpenFailures) {
  // handle starts at 5 to show that a failed Open resets it to kInvalidFileHandle.
  FileHandle handle = 5;
  EXPECT_EQ(ENOENT, fs.Open(dir.Join("missing").c_str(), kOpenRead, &handle));
  EXPECT_EQ(kInvalidFileHandle, handle);
  // A directory is not a file, whatever the access asked for.
  EXPECT_EQ(EISDIR, fs.Open(dir.GetPath().c_str(), kOpenRead, &handle));
  EXPECT_EQ(kInvalidFileHandle, handle);
  // Flags without read or write are refused before openat runs, so no file "x" is created.
  EXPECT_EQ(EINVAL, fs.Open(dir.Join("x").c_str(), 0, &handle));
  EXPECT_FALSE(Exists(dir.Join("x")));
}

TEST_F(FileSystemTest, BackslashesAreSeparators) {
  // Every backslash becomes '/', so these paths name the same "sub" folder as dir.Join would.
  ASSERT_EQ(0, fs.MakeDirectory((dir.GetPath() + "\\sub").c_str()));
  WriteFile(dir.GetPath() + "\\sub\\file.txt", "back");
  EXPECT_EQ("back", ReadFile(dir.Join("sub/file.txt")));
  FileStatus status;
  ASSERT_EQ(0, fs.GetStatus((dir.GetPath() + "\\sub").c_str(), &status));
  EXPECT_TRUE(status.isDirectory);
  EXPECT_EQ(0, fs.Rename((dir.GetPath() + "\\sub\\file.txt").c_str(),
                         (dir.GetPath() + "/sub\\moved.txt").c_str()));
  EXPECT_EQ("back", ReadFile(dir.Join("sub/moved.txt")));
}

TEST_F(FileSystemTest, StatusAndPermissions) {
  std::string path = dir.Join("mode.txt");
  WriteFile(path, "12345");
  // 04751 includes the setuid bit, which the 07777 mask keeps.
  ASSERT_EQ(0, fs.SetPermissions(path.c_str(), 04751));
  FileStatus status;
  ASSERT_EQ(0, fs.GetStatus(path.c_str(), &status));
  EXPECT_TRUE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(04751u, status.permissions);
  EXPECT_EQ(5u, status.size);
  EXPECT_EQ(ENOENT, fs.GetStatus(dir.Join("none").c_str(), &status));
}

TEST_F(FileSystemTest, RenameReplacesButRenameNoReplaceDoesNot) {
  std::string a = dir.Join("a"), b = dir.Join("b");
  WriteFile(a, "new");
  WriteFile(b, "old");
  EXPECT_EQ(EEXIST, fs.RenameNoReplace(a.c_str(), b.c_str()));
  EXPECT_EQ("old", ReadFile(b));
  EXPECT_EQ(0, fs.Rename(a.c_str(), b.c_str()));
  EXPECT_EQ("new", ReadFile(b));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(0, fs.RenameNoReplace(b.c_str(), a.c_str()));
  EXPECT_EQ("new", ReadFile(a));
}

TEST_F(FileSystemTest, DirectoriesListAndRemove) {
  std::string sub = dir.Join("sub");
  ASSERT_EQ(0, fs.MakeDirectory(sub.c_str()));
  EXPECT_EQ(EEXIST, fs.MakeDirectory(sub.c_str()));
  WriteFile(dir.Join("file"), "");
  ASSERT_EQ(0, fs.MakeDirectory(dir.Join("target").c_str()));
  ASSERT_EQ(0, fs.CreateSymbolicLink(dir.Join("target").c_str(), dir.Join("link").c_str()));

  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(0, fs.ListDirectory(dir.GetPath().c_str(), &entries));
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& x, const DirectoryEntry& y) { return x.name < y.name; });
  // "link" points at a folder but is listed as not a folder, because only entries of folder type
  // count.
  ASSERT_EQ(4u, entries.size());
  const std::pair<const char*, bool> expected[] = {
      {"file", false}, {"link", false}, {"sub", true}, {"target", true}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(expected[i].first, entries[i].name);
    EXPECT_EQ(expected[i].second, entries[i].isDirectory) << entries[i].name;
  }

  WriteFile(dir.Join("sub/inner"), "x");
  EXPECT_EQ(ENOTEMPTY, fs.RemoveDirectory(sub.c_str()));
  EXPECT_EQ(0, fs.Unlink(dir.Join("sub/inner").c_str()));
  EXPECT_EQ(0, fs.RemoveDirectory(sub.c_str()));
  EXPECT_FALSE(Exists(sub));
  EXPECT_EQ(ENOENT, fs.ListDirectory(sub.c_str(), &entries));
  EXPECT_EQ(ENOENT, fs.Unlink(sub.c_str()));
}

TEST_F(FileSystemTest, VolumeQueries) {
  VolumeSpace space;
  ASSERT_EQ(0, fs.GetVolumeSpace(dir.GetPath().c_str(), &space));
  EXPECT_GT(space.fragmentSize, 0u);
  // availableBytes is a fragment count times fragmentSize, so it always divides evenly.
  EXPECT_EQ(0u, space.availableBytes % space.fragmentSize);
  int64_t magic = 0;
  EXPECT_EQ(0, fs.GetVolumeType(dir.GetPath().c_str(), &magic));
  EXPECT_NE(0, magic);
  EXPECT_EQ(ENOENT, fs.GetVolumeSpace(dir.Join("none").c_str(), &space));
  EXPECT_EQ(ENOENT, fs.GetVolumeType(dir.Join("none").c_str(), &magic));
}

TEST(RetryableErrorTest, TransientAndPermissionErrorsOnly) {
  const std::pair<int, bool> cases[] = {{EBUSY, true},   {ETXTBSY, true},    {EINTR, true},
                                        {EAGAIN, true},  {EACCES, true},     {EPERM, true},
                                        {ENOENT, false}, {EISDIR, false},    {ENOSPC, false},
                                        {EROFS, false},  {ENOTEMPTY, false}, {0, false}};
  for (const auto& [error, retry] : cases) EXPECT_EQ(retry, IsRetryableError(error)) << error;
}

// Counts the unlinks that reach it and fails them with EBUSY.
class BusyUnlink : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // Counts each call and fails it without touching the disk.
  int Unlink(const char*) override {
    ++calls;
    return EBUSY;
  }
  int calls = 0;
};

TEST_F(FileSystemTest, ScopedFileSystemInstallsAndRestores) {
  std::string path = dir.Join("kept");
  WriteFile(path, "k");
  BusyUnlink busy(fs);
  {
    // While the scope lives, GetFileSystem returns busy. When it ends, the previous file system
    // comes back.
    ScopedFileSystem scope(busy);
    EXPECT_EQ(&busy, &GetFileSystem());
    EXPECT_EQ(EBUSY, GetFileSystem().Unlink(path.c_str()));
    // Everything the wrapper does not override reaches the kernel.
    FileStatus status;
    EXPECT_EQ(0, GetFileSystem().GetStatus(path.c_str(), &status));
    EXPECT_EQ(1u, status.size);
  }
  // Exactly one Unlink reached the wrapper; the one after the scope went to the default file
  // system and succeeded.
  EXPECT_EQ(1, busy.calls);
  EXPECT_EQ(&fs, &GetFileSystem());
  EXPECT_EQ(0, GetFileSystem().Unlink(path.c_str()));
}

}  // namespace
}  // namespace Platform
