/*
 * Checks the attribute functions on real entries in a temporary directory. Each test starts from a
 * 0644 file, an empty folder and a path never made. It sets modes with Chmod and compares the bits
 * read back by Permissions, printed in octal on failure.
 */
#include "foundation/file/file_attributes.h"

#include <gtest/gtest.h>

#include "foundation/file/file_test_support.h"

namespace Dorn::File {
namespace {

using Misc::Utf8String;
using Testing::Chmod;
using Testing::Permissions;

class FileAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Testing::WriteRaw(file, "data"));
    ASSERT_TRUE(Chmod(file, 0644));
    ASSERT_EQ(0, Platform::GetDefaultFileSystem().MakeDirectory(folder.GetData()));
  }

  Testing::TempDir dir;
  Utf8String file = dir.Path("file.bin");
  Utf8String folder = dir.Path("folder");
  Utf8String missing = dir.Path("missing");
};

TEST_F(FileAttributesTest, TellsFilesFromDirectories) {
  const struct {
    Utf8String path;
    bool isFile;
    bool isDirectory;
  } cases[] = {
      {file, true, false},
      {folder, false, true},
      {missing, false, false},
      {dir.Path() + "\\file.bin", true, false},  // either separator
      {Utf8String(""), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.isFile, IsFile(c.path)) << c.path.GetData();
    EXPECT_EQ(c.isDirectory, IsDirectory(c.path)) << c.path.GetData();
  }
}

TEST_F(FileAttributesTest, ReadOnlyMeansNoWriteBitAtAll) {
  const struct {
    uint32_t mode;
    bool readOnly;
  } cases[] = {{0644, false}, {0444, true}, {0464, false},
               {0446, false}, {0000, true}, {0555, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Chmod(file, c.mode));
    EXPECT_EQ(c.readOnly, IsReadOnlyFile(file)) << std::oct << c.mode;
  }
  ASSERT_TRUE(Chmod(folder, 0555));
  // A directory without write bits is still not a read-only file.
  EXPECT_FALSE(IsReadOnlyFile(folder));
  EXPECT_FALSE(IsReadOnlyFile(missing));
}

TEST_F(FileAttributesTest, SettingReadOnlyKeepsOtherBits) {
  const struct {
    uint32_t before;
    bool readOnly;
    uint32_t after;
  } cases[] = {
      {04766, true, 04544},  // every write bit goes, set-uid and execute stay
      {0444, false, 0644},   // clearing adds only the owner's write bit
      {0464, false, 0664},  {0644, false, 0644}, {0000, false, 0200},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Chmod(file, c.before));
    EXPECT_TRUE(SetFileReadOnly(file, c.readOnly));
    EXPECT_EQ(c.after, Permissions(file)) << std::oct << c.before;
  }
  EXPECT_FALSE(SetFileReadOnly(folder, true));
  EXPECT_FALSE(SetFileReadOnly(missing, true));
  // The refused calls left the folder's bits as made.
  EXPECT_EQ(0755u, Permissions(folder) & 0777);
}

TEST_F(FileAttributesTest, DirectoryReadOnlyOnlyForDirectories) {
  ASSERT_TRUE(Chmod(folder, 0775));
  EXPECT_TRUE(SetDirectoryReadOnly(folder, true));
  // 0775 without any write bit is 0555; clearing then adds only the owner's write bit, giving
  // 0755.
  EXPECT_EQ(0555u, Permissions(folder));
  EXPECT_TRUE(SetDirectoryReadOnly(folder, false));
  EXPECT_EQ(0755u, Permissions(folder));
  EXPECT_FALSE(SetDirectoryReadOnly(file, true));
  // The directory setter refused the file, so its 0644 is untouched.
  EXPECT_EQ(0644u, Permissions(file));
  EXPECT_FALSE(SetDirectoryReadOnly(missing, true));
}

TEST_F(FileAttributesTest, AttributesAreThePermissionBits) {
  uint32_t attributes = 0;
  ASSERT_TRUE(Chmod(file, 02751));
  EXPECT_TRUE(GetFileAttributes(file, &attributes));
  // The set-gid bit 02000 comes back too, since attributes are mode & 07777.
  EXPECT_EQ(02751u, attributes);
  EXPECT_TRUE(SetFileAttributes(file, 0640));
  EXPECT_EQ(0640u, Permissions(file));
  // Only the permission bits are taken from the value.
  EXPECT_TRUE(SetFileAttributes(file, 0100444));
  // 0100444 carries a bit above 07777; only 0444 is applied.
  EXPECT_EQ(0444u, Permissions(file));

  attributes = 12345;
  EXPECT_FALSE(GetFileAttributes(folder, &attributes));
  EXPECT_FALSE(GetFileAttributes(missing, &attributes));
  // The failed queries leave the output value as it was.
  EXPECT_EQ(12345u, attributes);
  EXPECT_FALSE(GetFileAttributes(file, nullptr));
  EXPECT_FALSE(SetFileAttributes(folder, 0700));
  EXPECT_FALSE(SetFileAttributes(missing, 0700));
}

TEST_F(FileAttributesTest, ExecutableFollowsReadBits) {
  const struct {
    uint32_t before;
    bool executable;
    uint32_t after;
  } cases[] = {
      {0644, true, 0755}, {0640, true, 0750},  {0600, true, 0700},
      {0200, true, 0200}, {0755, false, 0644}, {0711, false, 0600},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Chmod(file, c.before));
    EXPECT_TRUE(SetFileExecutable(file, c.executable));
    EXPECT_EQ(c.after, Permissions(file)) << std::oct << c.before;
    EXPECT_EQ((c.after & 0111) != 0, IsExecutableFile(file, true));
    // Without checkMode any regular file passes, whatever its bits.
    EXPECT_TRUE(IsExecutableFile(file, false));
  }
  // Any regular file may be made executable; the name does not matter.
  EXPECT_FALSE(SetFileExecutable(folder, true));
  EXPECT_FALSE(SetFileExecutable(missing, false));
  EXPECT_FALSE(IsExecutableFile(folder, false));
  EXPECT_FALSE(IsExecutableFile(missing, false));
}

}  // namespace
}  // namespace Dorn::File
