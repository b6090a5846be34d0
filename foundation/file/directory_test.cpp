#include "foundation/file/directory.h"

#include <gtest/gtest.h>

#include "foundation/file/file_attributes.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using Misc::Utf8String;
using Testing::FaultyFileSystem;

class DirectoryTest : public ::testing::Test {
 protected:
  Testing::TempDir dir;
};

TEST_F(DirectoryTest, CreatesEveryMissingLevel) {
  const char* const kPaths[] = {
      "a/b/c",
      "d\\e\\f",             // backslashes are separators too
      "g/h\\i/",             // mixed, trailing separator
      "j//k",                // doubled separator
      "a/b/c",               // all there already
      "a/b/c/d",             // one more level
      "ゲーム/データ/保存",  // non-ASCII names
  };
  for (const char* relative : kPaths) {
    Utf8String path = dir.Path(relative);
    EXPECT_TRUE(CreateDirectoryRecursive(path)) << relative;
    EXPECT_TRUE(IsDirectory(path)) << relative;
  }
  EXPECT_TRUE(IsDirectory(dir.Path("d/e")));
  EXPECT_TRUE(IsDirectory(dir.Path("g/h/i")));
}

TEST_F(DirectoryTest, CreatesLevelsInOrder) {
  FaultyFileSystem faults;
  Platform::ScopedFileSystem scope(faults);
  ASSERT_TRUE(CreateDirectoryRecursive(dir.Path("x/y/z")));
  std::vector<FaultyFileSystem::Call> made = faults.CallsOf(FaultyFileSystem::kMakeDirectory);
  // The whole path first; then, since it failed, each level from the root down.
  ASSERT_GE(made.size(), 4u);
  EXPECT_EQ(dir.Path("x/y/z").GetData(), made.front().path);
  const std::string tail[] = {dir.Path("x").GetData(), dir.Path("x/y").GetData(),
                              dir.Path("x/y/z").GetData()};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tail[i], made[made.size() - 3 + i].path);
}

TEST_F(DirectoryTest, RefusesEmptyPathsAndFiles) {
  ASSERT_TRUE(Testing::WriteRaw(dir.Path("file"), "x"));
  EXPECT_FALSE(CreateDirectoryRecursive(Utf8String("")));
  // A file where the directory should be is not a directory, whatever
  // mkdir's SystemError::kExists says.
  EXPECT_FALSE(CreateDirectoryRecursive(dir.Path("file")));
  EXPECT_FALSE(CreateDirectoryRecursive(dir.Path("file/sub")));
  EXPECT_TRUE(IsFile(dir.Path("file")));
}

TEST_F(DirectoryTest, StopsAtALevelThatCannotBeMade) {
  FaultyFileSystem faults;
  faults.Fail(FaultyFileSystem::kMakeDirectory, SystemError::kDenied, -1, "/locked");
  Error::ClearErrors();
  Platform::ScopedFileSystem scope(faults);
  EXPECT_FALSE(CreateDirectoryRecursive(dir.Path("locked/inner/deep")));
  EXPECT_FALSE(IsDirectory(dir.Path("locked")));
  // Nothing is recorded: the caller decides what to report.
  EXPECT_FALSE(Error::HasError());
}

}  // namespace
}  // namespace Dorn::File
