/*
 * Tests the Windows file layer through the default file system. A fixture opens each test's
 * temporary folder as a held handle, and the tests make, open, rename and remove names beneath it
 * through that handle. The path-based helpers Write and Read let the tests check results without
 * the handle calls. One test starts the holder process, which locks a file without sharing, and
 * checks the errors the retry rules accept.
 */
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/holder_win_test_support.h"
#include "platform/process.h"
#include "platform/temporary_directory.h"

// The file layer on Windows: the confined calls on held folder handles, the
// attributes, and other processes' sharing modes as the retry rules meet them.
namespace Platform {
namespace {

// Every call goes to the one static instance that GetDefaultFileSystem returns.
FileSystem& Fs() { return GetDefaultFileSystem(); }

// Creates or truncates the file by path. A failed ASSERT here returns only from this helper, so
// the calling test goes on.
void Write(const std::string& path, const std::string& bytes) {
  FileHandle handle;
  ASSERT_EQ(0, Fs().Open(path.c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, &handle));
  size_t done = 0;
  EXPECT_EQ(0, Fs().Write(handle, bytes.data(), bytes.size(), &done));
  EXPECT_EQ(0, Fs().Close(handle));
}

// A failed open gives "<missing>", so a failed comparison prints something readable. A single Read
// of at most 4096 bytes is enough for the short contents written here.
std::string Read(const std::string& path) {
  FileHandle handle;
  if (Fs().Open(path.c_str(), kOpenRead, &handle) != 0) return "<missing>";
  std::string bytes(4096, '\0');
  size_t done = 0;
  Fs().Read(handle, bytes.data(), bytes.size(), &done);
  Fs().Close(handle);
  bytes.resize(done);
  return bytes;
}

// root_ stays open for the whole test. TearDown closes it only if SetUp managed to open it.
class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.GetPath().empty());
    ASSERT_EQ(0, Fs().OpenFolder(dir_.GetPath().c_str(), &root_));
  }
  void TearDown() override {
    if (root_ != kInvalidFileHandle) Fs().Close(root_);
  }

  // TearDown runs before the members are destroyed, so root_ is closed while dir_ still exists.
  TemporaryDirectory dir_;
  FileHandle root_ = kInvalidFileHandle;
};

TEST_F(HeldFolderTest, NamesBelowAHeldFolderAreMadeMovedAndRemovedFromItsHandle) {
  ASSERT_EQ(0, Fs().MakeFolderIn(root_, "a"));
  // MakeFolderIn creates with FILE_CREATE, which refuses a name that is already there.
  EXPECT_EQ(kErrorExists, Fs().MakeFolderIn(root_, "a"));
  FileHandle a;
  ASSERT_EQ(0, Fs().OpenFolderBeneath(root_, "a", &a));
  ASSERT_EQ(0, Fs().MakeFolderIn(a, "b"));
  FileHandle b;
  // Both separators.
  for (const char* relative : {"a/b", "a\\b"}) {
    ASSERT_EQ(0, Fs().OpenFolderBeneath(root_, relative, &b)) << relative;
    Fs().Close(b);
  }
  ASSERT_EQ(0, Fs().OpenFolderBeneath(root_, "a/b", &b));

  FileHandle file;
  // An exclusive create becomes FILE_CREATE, so repeating it below must fail with kErrorExists.
  ASSERT_EQ(0, Fs().OpenIn(b, "new.txt", kOpenWrite | kOpenCreate | kOpenExclusive, &file));
  size_t done = 0;
  ASSERT_EQ(0, Fs().Write(file, "new", 3, &done));
  ASSERT_EQ(0, Fs().Close(file));
  EXPECT_EQ(kErrorExists,
            Fs().OpenIn(b, "new.txt", kOpenWrite | kOpenCreate | kOpenExclusive, &file));
  Write(dir_.Join("a/old.txt"), "old");

  // Across folders, without and with replacing.
  EXPECT_EQ(kErrorExists, Fs().RenameIn(b, "new.txt", a, "old.txt", false));
  // With replace, old.txt now holds the 3 bytes "new".
  ASSERT_EQ(0, Fs().RenameIn(b, "new.txt", a, "old.txt", true));
  EXPECT_EQ("new", Read(dir_.Join("a/old.txt")));
  FileStatus status;
  EXPECT_EQ(kErrorNotFound, Fs().GetStatusIn(b, "new.txt", &status));
  ASSERT_EQ(0, Fs().GetStatusIn(a, "old.txt", &status));
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(3u, status.size);
  EXPECT_EQ(GetEffectiveUserId(), status.owner);
  ASSERT_EQ(0, Fs().GetStatusIn(a, "b", &status));
  EXPECT_TRUE(status.isDirectory);

  // A folder is no file to open or unlink; a held folder or one with
  // something in it stays.
  EXPECT_EQ(ERROR_DIRECTORY, Fs().OpenIn(a, "b", kOpenRead, &file));
  // UnlinkIn expects a file; DeleteIn turns access denied on a folder into ERROR_DIRECTORY.
  EXPECT_EQ(ERROR_DIRECTORY, Fs().UnlinkIn(a, "b"));
  Write(dir_.Join("a/b/left.txt"), "x");
  // b is still held here, so the sharing check fails before emptiness is ever looked at. Once b is
  // closed, the leftover file gives ERROR_DIR_NOT_EMPTY.
  EXPECT_EQ(ERROR_SHARING_VIOLATION, Fs().RemoveFolderIn(a, "b"));
  ASSERT_EQ(0, Fs().UnlinkIn(b, "left.txt"));
  Fs().Close(b);
  Write(dir_.Join("a/b/left.txt"), "x");
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, Fs().RemoveFolderIn(a, "b"));
  ASSERT_EQ(0, Fs().Unlink(dir_.Join("a/b/left.txt").c_str()));
  ASSERT_EQ(0, Fs().RemoveFolderIn(a, "b"));
  ASSERT_EQ(0, Fs().UnlinkIn(a, "old.txt"));
  EXPECT_EQ(kErrorNotFound, Fs().UnlinkIn(a, "old.txt"));
  Fs().Close(a);
}

TEST_F(HeldFolderTest, NamesThatLeaveTheFolderOrNameAStreamAreRefused) {
  ASSERT_EQ(0, Fs().MakeFolderIn(root_, "a"));
  FileHandle folder;
  // Names with "..", ".", a leading separator, a drive or a colon must all be refused.
  for (const char* relative : {"..", "a/../..", "/a", "\\a", "a/./a", "C:\\Windows", "a:stream"}) {
    EXPECT_EQ(kErrorInvalid, Fs().OpenFolderBeneath(root_, relative, &folder)) << relative;
  }
  FileHandle file;
  // RenameIn is checked with the bad name only as the destination; its source "a" is valid.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "x.txt:hidden"}) {
    EXPECT_EQ(kErrorInvalid, Fs().OpenIn(root_, name, kOpenWrite | kOpenCreate, &file)) << name;
    EXPECT_EQ(kErrorInvalid, Fs().UnlinkIn(root_, name)) << name;
    EXPECT_EQ(kErrorInvalid, Fs().RenameIn(root_, "a", root_, name, true)) << name;
  }
}

// A held folder keeps naming the folder that was opened: nobody can rename or
// delete it meanwhile and put something else at its name.
TEST_F(HeldFolderTest, AHeldFolderCannotBeRenamedOrRemoved) {
  ASSERT_EQ(0, Fs().MakeFolderIn(root_, "install"));
  FileHandle install;
  ASSERT_EQ(0, Fs().OpenFolderBeneath(root_, "install", &install));
  const std::string path = dir_.Join("install");
  // While install is held, both calls fail; after Close the same rename succeeds.
  EXPECT_NE(0, Fs().Rename(path.c_str(), dir_.Join("moved").c_str()));
  EXPECT_NE(0, Fs().RemoveDirectory(path.c_str()));
  Fs().Close(install);
  EXPECT_EQ(0, Fs().Rename(path.c_str(), dir_.Join("moved").c_str()));
}

// Windows has no permission bits: read-only is the attribute, and only a
// folder or an ".exe" can be asked to be executable.
TEST_F(HeldFolderTest, ReadOnlyIsTheAttributeAndOnlyAnExeIsExecutable) {
  // For each case: the mode asked for, the error expected, and the mode GetStatus reports
  // afterwards. For example, plain.txt at 0644 shows 0666, because only read-only is kept. An
  // ".exe" shows 0777 even when asked for 0644, and upper case counts too.
  const struct {
    const char* name;
    uint32_t asked;
    int error;
    uint32_t shown;
  } cases[] = {
      {"plain.txt", 0644, 0, 0666},
      {"plain.txt", 0444, 0, 0444},
      {"run.sh", 0755, ERROR_BAD_EXE_FORMAT, 0666},
      {"game.exe", 0755, 0, 0777},
      {"GAME.EXE", 0555, 0, 0555},
      {"tool.exe", 0644, 0, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.asked));
    const std::string path = dir_.Join(c.name);
    Write(path, "x");
    EXPECT_EQ(c.error, Fs().SetPermissions(path.c_str(), c.asked));
    FileStatus status;
    ASSERT_EQ(0, Fs().GetStatus(path.c_str(), &status));
    EXPECT_EQ(c.shown, status.permissions);
    // The held-folder call must give the same error as the call by path.
    EXPECT_EQ(c.error, Fs().SetPermissionsIn(root_, c.name, c.asked));
    // Clears read-only first, because DeleteFileW refuses a read-only file.
    ASSERT_EQ(0, Fs().SetPermissions(path.c_str(), 0644));
    ASSERT_EQ(0, Fs().Unlink(path.c_str()));
  }
}

TEST_F(HeldFolderTest, PathsLongerThanMaxPathWork) {
  std::string path = dir_.GetPath();
  const std::string part(50, 'p');
  // Each step adds 51 characters, one folder level at a time, until the path passes 400, well
  // beyond MAX_PATH (260).
  while (path.size() < 400) {
    path += "/" + part;
    ASSERT_EQ(0, Fs().MakeDirectory(path.c_str())) << path.size();
  }
  const std::string file = path + "/long.txt";
  Write(file, "far down");
  EXPECT_EQ("far down", Read(file));
  FileStatus status;
  ASSERT_EQ(0, Fs().GetStatus(file.c_str(), &status));
  EXPECT_EQ(8u, status.size);
  ASSERT_EQ(0, Fs().Unlink(file.c_str()));
}

// Another process holds the file without sharing: the calls fail with the
// errors the retry rules wait on, and succeed once it lets go.
TEST_F(HeldFolderTest, AnotherProcessHoldingAFileGivesRetryableErrors) {
  const std::string path = dir_.Join("busy.dat");
  Write(path, "old");
  Write(dir_.Join("new.dat"), "new");
  // The constructor returns only after the holder prints "ready" or ends.
  Testing::Holder holder("file", path);
  ASSERT_TRUE(holder.Held());
  FileHandle handle;
  const int openError = Fs().Open(path.c_str(), kOpenRead, &handle);
  EXPECT_EQ(ERROR_SHARING_VIOLATION, openError);
  const int renameError = Fs().Rename(dir_.Join("new.dat").c_str(), path.c_str());
  // Renaming onto a locked file may report either of these errors.
  EXPECT_TRUE(renameError == ERROR_SHARING_VIOLATION || renameError == ERROR_ACCESS_DENIED)
      << renameError;
  const int unlinkError = Fs().UnlinkIn(root_, "busy.dat");
  EXPECT_TRUE(unlinkError == ERROR_SHARING_VIOLATION || unlinkError == ERROR_ACCESS_DENIED)
      << unlinkError;
  for (int error : {openError, renameError, unlinkError}) EXPECT_TRUE(IsRetryableError(error));

  // Release waits for the holder process to end, so the file is free before the rename.
  holder.Release();
  EXPECT_EQ(0, Fs().Rename(dir_.Join("new.dat").c_str(), path.c_str()));
  EXPECT_EQ("new", Read(path));
}

TEST_F(HeldFolderTest, DevicesAreNoDataFiles) {
  FileHandle handle;
  for (const char* device : {"NUL", "\\\\.\\NUL", "COM1"}) {
    // Every device must fail.
    const int error = Fs().Open(device, kOpenRead, &handle);
    EXPECT_NE(0, error) << device;
    // NUL opens and is then refused; a port may not even open.
    if (std::string(device).find("NUL") != std::string::npos) {
      EXPECT_EQ(kErrorNotRegular, error) << device;
    }
  }
}

}  // namespace
}  // namespace Platform
