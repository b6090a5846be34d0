#include "component/patch/diravor/entry_path.h"

#include <gtest/gtest.h>

#include <string>

namespace Component::Patch::DiRavor {
namespace {

using Dorn::Misc::Utf8String;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(EntryPathTest, OnlyRelativePathsWithoutParentStepsPass) {
  const std::pair<std::string, bool> cases[] = {
      {"a.txt", true},
      {"data/sub/file.bin", true},
      {"data\\sub\\file.bin", true},
      {"a..b", true},
      {"..hidden", true},
      {"dir/.../x", true},
      {"donn\xc3\xa9"
       "es/\xe6\x97\xa5\xe6\x9c\xac.txt",
       true},  // well-formed UTF-8
      {"emoji-\xf0\x9f\x98\x80", true},
      {std::string(250, 'a') + "/" + std::string(250, 'b'), true},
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
      // The folder itself, doubled and trailing separators: nothing to name.
      {".", false},
      {"./a", false},
      {"a/./b", false},
      {"a/", false},
      {"a\\", false},
      {"a//b", false},
      // Overlong forms of '.', '/' and NUL, surrogates, stray and cut bytes:
      // a lenient conversion (the log's, UTF-16's) would make them "..".
      {"\xc0\xae\xc0\xae/x", false},
      {"a\xc0\xaf"
       "b",
       false},
      {"a\xe0\x80\xae"
       "b",
       false},
      {"a\xc0\x80"
       "b",
       false},
      {"a\xed\xa0\x80"
       "b",
       false},
      {"a\xf4\x90\x80\x80", false},
      {"a\x80"
       "b",
       false},
      {"a\xc3", false},
      {"a\xff", false},
      // Longer than the system takes, counting the temporary file's suffix.
      {std::string(251, 'n'), false},
      {std::string(2000, 'd') + "/" + std::string(2000, 'd') + "/x", false},
      {Repeat(std::string(240, 'd') + "/", 17) + "x", false},
  };
  for (const auto& [path, safe] : cases) {
    EXPECT_EQ(safe, IsRelativeEntryPath(Utf8String(path))) << '"' << path << '"';
  }
}

}  // namespace
}  // namespace Component::Patch::DiRavor
