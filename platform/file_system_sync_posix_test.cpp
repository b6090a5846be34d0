/*
 * Tests which objects Sync, SyncDirectory and SyncVolume accept and which errors they return, then
 * shows that a wrapper installed with ScopedFileSystem passes these calls on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

// Whether data really reached the disk cannot be observed from a test; these
// cases pin down which objects each call accepts and what it reports.
TEST(FileSystemSyncTest, SyncsOpenFilesAndDirectories) {
  FileSystem& fs = GetDefaultFileSystem();
  TemporaryDirectory dir;
  const std::string file = dir.Join("data");
  FileHandle handle;
  ASSERT_EQ(0, fs.Open(file.c_str(), kOpenWrite | kOpenCreate, &handle));
  size_t done = 0;
  ASSERT_EQ(0, fs.Write(handle, "abc", 3, &done));
  EXPECT_EQ(0, fs.Sync(handle));
  ASSERT_EQ(0, fs.Close(handle));
  // fsync on the invalid handle fails with EBADF.
  EXPECT_EQ(EBADF, fs.Sync(kInvalidFileHandle));

  EXPECT_EQ(0, fs.SyncDirectory(dir.GetPath().c_str()));
  // The backslash becomes '/', so "\\." names the folder itself.
  EXPECT_EQ(0, fs.SyncDirectory((dir.GetPath() + "\\.").c_str()));
  // A regular file is refused with ENOTDIR.
  EXPECT_EQ(ENOTDIR, fs.SyncDirectory(file.c_str()));
  EXPECT_EQ(ENOENT, fs.SyncDirectory(dir.Join("missing").c_str()));

  // Any file or folder names its volume.
  EXPECT_EQ(0, fs.SyncVolume(dir.GetPath().c_str()));
  // SyncVolume opens the file non-blocking, so a regular file is accepted as well.
  EXPECT_EQ(0, fs.SyncVolume(file.c_str()));
  EXPECT_EQ(ENOENT, fs.SyncVolume(dir.Join("missing").c_str()));
}

TEST(FileSystemSyncTest, WrapperPassesSyncCallsOn) {
  struct Counting : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    int SyncDirectory(const char* path) override {
      ++calls;
      return FileSystemWrapper::SyncDirectory(path);
    }
    int SyncVolume(const char* path) override {
      ++calls;
      return FileSystemWrapper::SyncVolume(path);
    }
    int calls = 0;
  } counting(GetDefaultFileSystem());
  TemporaryDirectory dir;
  {
    ScopedFileSystem installed(counting);
    EXPECT_EQ(0, GetFileSystem().SyncDirectory(dir.GetPath().c_str()));
    EXPECT_EQ(0, GetFileSystem().SyncVolume(dir.GetPath().c_str()));
    // Sync is not overridden, so it is not counted.
    EXPECT_EQ(EBADF, GetFileSystem().Sync(kInvalidFileHandle));
  }
  // One call each to SyncDirectory and SyncVolume.
  EXPECT_EQ(2, counting.calls);
}

}  // namespace
}  // namespace Platform
