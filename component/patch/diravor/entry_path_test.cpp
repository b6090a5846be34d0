#include "component/patch/diravor/entry_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

namespace fs = std::filesystem;
using Dorn::Misc::Utf8String;

TEST(EntryPathTest, OnlyRelativePathsWithoutParentStepsPass) {
  const std::pair<std::string, bool> cases[] = {
      {"a.txt", true},
      {"data/sub/file.bin", true},
      {"data\\sub\\file.bin", true},
      {"a..b", true},
      {"..hidden", true},
      {"dir/.../x", true},
      {"./a", true},
      {"1:x", true},  // a digit is no drive letter
      {"dir/C:x", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\etc\\passwd", false},
      {"C:evil.dll", false},
      {"c:/windows/x", false},
      {"Z:\\x", false},
      {"..", false},
      {"../x", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..\\..\\x", false},
      {"a/..", false},
      {"a/../b", false},  // stays inside, but nothing needs it
      {"a/..\\b", false},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
  };
  for (const auto& [path, safe] : cases) {
    EXPECT_EQ(safe, IsRelativeEntryPath(Utf8String(path))) << '"' << path << '"';
  }
}

// install/ with links that stay inside and links that leave it.
class ParentLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install / "real/sub");
    fs::create_directories(outside);
    fs::create_directory_symlink("../outside", install / "out");
    fs::create_directory_symlink(outside, install / "abs");
    fs::create_directory_symlink(install / "real", install / "in");
    fs::create_directory_symlink("real", install / "rel");
    fs::create_directory_symlink(".", install / "self");
    fs::create_directory_symlink("../../outside", install / "real/deep");
    fs::create_directory_symlink("..", install / "real/up");
    fs::create_directory_symlink(install / "nowhere", install / "dangling");
    fs::create_directory_symlink("loop", install / "loop");
    fs::create_directory_symlink(temp.GetPath(), install / "parent");
    fs::create_directory_symlink(install, root / "alias");
  }

  Platform::TemporaryDirectory temp;
  fs::path root = temp.GetPath();
  fs::path install = root / "install";
  fs::path outside = root / "outside";
};

TEST_F(ParentLinkTest, LinksLeadingOutsideAreRefused) {
  const std::pair<const char*, bool> cases[] = {
      {"plain/file", true},        {"real/sub/file", true},
      {"missing/out/file", true},  {"in/file", true},
      {"rel/sub/new/file", true},  {"self/self/file", true},
      {"real/up/real/file", true}, {"out", true},  // the last component is replaced, never followed
      {"real/deep", true},         {"out/file", false},
      {"out/new/dir/file", false}, {"abs/file", false},
      {"real/deep/file", false},   {"real\\deep\\file", false},
      {"in/deep/file", false},     {"self/out/file", false},
      {"parent/file", false},      {"dangling/file", false},
      {"loop/file", false},
  };
  for (const auto& [path, inside] : cases) {
    EXPECT_EQ(inside, ParentsStayInside(Utf8String(install.string() + "/"), Utf8String(path)))
        << path;
  }
}

TEST_F(ParentLinkTest, InstallDirectoryReachedThroughALink) {
  const Utf8String alias((root / "alias").string());
  EXPECT_TRUE(ParentsStayInside(alias, "in/file"));
  EXPECT_TRUE(ParentsStayInside(alias + "/", "real/sub/file"));
  EXPECT_FALSE(ParentsStayInside(alias, "out/file"));
}

}  // namespace
}  // namespace Component::Patch::DiRavor
