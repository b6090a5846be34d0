/*
 * Tests how the default file system treats symbolic links. SetUp builds a folder "real", an
 * absolute link "link" to it, a relative link "relative" and a link "dangling" whose target "none"
 * does not exist. The tests check that GetLinkStatus describes a link rather than its target while
 * GetStatus follows it. They also check that ResolvePath follows every link, and that
 * FileSystemWrapper passes both calls on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

class FileSystemLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected paths are built from root rather than from dir, because realpath would also resolve
    // any link above the temporary folder.
    ASSERT_EQ(0, fs.ResolvePath(dir.GetPath().c_str(), &root));
    ASSERT_EQ(0, fs.MakeDirectory(dir.Join("real").c_str()));
    ASSERT_EQ(0, fs.CreateSymbolicLink(dir.Join("real").c_str(), dir.Join("link").c_str()));
    // A relative target is resolved from the link's own folder: "real/../link" leads to "link",
    // which leads to "real".
    ASSERT_EQ(0, fs.CreateSymbolicLink("real/../link", dir.Join("relative").c_str()));
    ASSERT_EQ(0, fs.CreateSymbolicLink(dir.Join("none").c_str(), dir.Join("dangling").c_str()));
  }

  FileSystem& fs = GetDefaultFileSystem();
  TemporaryDirectory dir;
  std::string root;  // the temporary folder with its own links resolved
};

TEST_F(FileSystemLinkTest, LinkStatusDescribesTheLinkItself) {
  struct Case {
    const char* name;
    bool link, directory;
  };
  // Each link reports isDirectory false, even "link", whose target is a folder, because lstat
  // describes the link itself.
  const Case cases[] = {{"real", false, true},
                        {"link", true, false},
                        {"relative", true, false},
                        {"dangling", true, false}};
  for (const Case& c : cases) {
    FileStatus status;
    ASSERT_EQ(0, fs.GetLinkStatus(dir.Join(c.name).c_str(), &status)) << c.name;
    EXPECT_EQ(c.link, status.isSymbolicLink) << c.name;
    EXPECT_EQ(c.directory, status.isDirectory) << c.name;
  }
  // The following call still follows links and never reports one.
  FileStatus followed;
  ASSERT_EQ(0, fs.GetStatus(dir.Join("link").c_str(), &followed));
  EXPECT_TRUE(followed.isDirectory);
  EXPECT_FALSE(followed.isSymbolicLink);
  EXPECT_EQ(ENOENT, fs.GetLinkStatus(dir.Join("missing").c_str(), &followed));
}

TEST_F(FileSystemLinkTest, ResolvePathFollowsEveryLink) {
  const std::pair<std::string, std::string> cases[] = {
      {dir.Join("link"), root + "/real"},
      {dir.Join("relative"), root + "/real"},
      {dir.GetPath() + "\\link\\..\\real\\.", root + "/real"},
      {dir.GetPath(), root},
  };
  for (const auto& [path, expected] : cases) {
    std::string resolved;
    EXPECT_EQ(0, fs.ResolvePath(path.c_str(), &resolved)) << path;
    EXPECT_EQ(expected, resolved) << path;
  }
  // Both failures must leave the output string as it was.
  std::string resolved = "unchanged";
  EXPECT_EQ(ENOENT, fs.ResolvePath(dir.Join("dangling").c_str(), &resolved));
  EXPECT_EQ(ENOENT, fs.ResolvePath(dir.Join("missing").c_str(), &resolved));
  EXPECT_EQ("unchanged", resolved);
}

TEST_F(FileSystemLinkTest, WrapperPassesLinkCallsOn) {
  FileSystemWrapper wrapper(fs);
  FileStatus status;
  ASSERT_EQ(0, wrapper.GetLinkStatus(dir.Join("link").c_str(), &status));
  EXPECT_TRUE(status.isSymbolicLink);
  std::string resolved;
  ASSERT_EQ(0, wrapper.ResolvePath(dir.Join("link").c_str(), &resolved));
  EXPECT_EQ(root + "/real", resolved);
}

}  // namespace
}  // namespace Platform
