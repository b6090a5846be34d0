/*
 * Table-driven checks of the path functions. Each row gives one path and what every splitter
 * should return, covering Windows, POSIX and mixed separators, dotted folders, trailing
 * separators, empty and root paths and multi-byte UTF-8 names. Further tables cover extension
 * replacement, separator normalisation and the two separator tests.
 */
#include "foundation/file/path.h"

#include <gtest/gtest.h>

namespace Dorn::File {
namespace {

using Misc::Utf8String;

struct PathCase {
  const char* path;
  const char* fileName;
  const char* baseName;
  const char* extension;
  const char* directory;
  const char* directoryWithSeparator;
  const char* withoutTrailingSeparator;
};

// In "/" the only separator is at index 0, so the directory is empty while the directory with
// separator is "/". "dir\\\\" is "dir" plus two backslashes, and only one is dropped. The Japanese
// row checks that cuts at byte positions keep whole characters.
const PathCase kPathCases[] = {
    {"C:\\Game\\data\\file.txt", "file.txt", "file", "txt", "C:\\Game\\data", "C:\\Game\\data\\",
     "C:\\Game\\data\\file.txt"},
    {"/srv/game/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", "/srv/game", "/srv/game/",
     "/srv/game/archive.tar.gz"},
    {"mixed/sep\\name.bin", "name.bin", "name", "bin", "mixed/sep", "mixed/sep\\",
     "mixed/sep\\name.bin"},
    // The extension is taken from the whole path: a dotted folder counts.
    {"/opt/v1.2/README", "README", "README", "2/README", "/opt/v1.2", "/opt/v1.2/",
     "/opt/v1.2/README"},
    {"plain", "plain", "plain", "", "plain", "plain", "plain"},
    {"dir/", "", "", "", "dir", "dir/", "dir"},
    {"dir\\\\", "", "", "", "dir\\", "dir\\\\", "dir\\"},
    {"", "", "", "", "", "", ""},
    {"/", "", "", "", "", "/", ""},
    {"ゲーム/データ.パック", "データ.パック", "データ", "パック", "ゲーム", "ゲーム/",
     "ゲーム/データ.パック"},
};

TEST(PathTest, SplitsPaths) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    Utf8String path(c.path);
    EXPECT_STREQ(c.fileName, GetFileName(path).GetData());
    EXPECT_STREQ(c.baseName, GetBaseName(path).GetData());
    EXPECT_STREQ(c.extension, GetExtension(path).GetData());
    EXPECT_STREQ(c.directory, GetDirectory(path).GetData());
    EXPECT_STREQ(c.directoryWithSeparator, GetDirectoryWithSeparator(path).GetData());
    EXPECT_STREQ(c.withoutTrailingSeparator, RemoveTrailingSeparator(path).GetData());
  }
}

TEST(PathTest, ReplacesExtensions) {
  // An empty extension just cuts off the last one, and a path ending in '.' gets the new extension
  // in place of that dot.
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"data/game.exe", ".tmp", "data/game.tmp"},
      {"data/game", ".tmp", "data/game.tmp"},
      {"a.b/c", ".d", "a.d"},  // the last dot of the whole path, as GetExtension
      {"x.tar.gz", "", "x.tar"},
      {"x.", ".y", "x.y"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.expected,
                 ReplaceExtension(Utf8String(c.path), Utf8String(c.extension)).GetData())
        << c.path;
  }
}

TEST(PathTest, NormalisesSeparatorsAndSpotsThem) {
  // Holds separators of both kinds, so normalising in either direction changes something.
  Utf8String mixed("a/b\\c/d");
  EXPECT_STREQ("a\\b\\c\\d", NormaliseSeparators(mixed, '\\').GetData());
  EXPECT_STREQ("a/b/c/d", NormaliseSeparators(mixed, '/').GetData());
  EXPECT_TRUE(HasSeparator(mixed));
  EXPECT_FALSE(HasSeparator(Utf8String("name.txt")));
  EXPECT_TRUE(EndsWithSeparator(Utf8String("a\\")));
  EXPECT_TRUE(EndsWithSeparator(Utf8String("a/")));
  EXPECT_FALSE(EndsWithSeparator(Utf8String("a")));
  // An empty path has no last byte and is not taken as ending in a separator.
  EXPECT_FALSE(EndsWithSeparator(Utf8String("")));
}

}  // namespace
}  // namespace Dorn::File
