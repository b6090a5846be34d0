/*
 * Runs each table path through PatchInstallContext and checks that the path and size are kept,
 * that both names come from the path, and that a copy holds the same four fields.
 */
#include "component/patch/patch_install_context.h"

#include <gtest/gtest.h>

namespace Component::Patch {
namespace {

// One row: the input path and the displayName and versionText expected from it.
struct ContextCase {
  const char* path;
  const char* displayName;
  const char* versionText;
};

// Names the case in test listings.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class PatchInstallContextTest : public ::testing::TestWithParam<ContextCase> {};

TEST_P(PatchInstallContextTest, NamesComeFromTheFileNameOfThePath) {
  const ContextCase& c = GetParam();
  const PatchInstallContext context(Dorn::Misc::Utf8String(c.path), 4321);
  EXPECT_EQ(context.filePath.ToStdString(), c.path);
  EXPECT_EQ(context.fileSize, 4321u);
  EXPECT_EQ(context.displayName.ToStdString(), c.displayName);
  EXPECT_EQ(context.versionText, c.versionText);

  // The copy uses the implicit copy constructor, and each field must come across unchanged.
  const PatchInstallContext copy = context;
  EXPECT_EQ(copy.filePath.ToStdString(), c.path);
  EXPECT_EQ(copy.fileSize, 4321u);
  EXPECT_EQ(copy.displayName.ToStdString(), c.displayName);
  EXPECT_EQ(copy.versionText, c.versionText);
}

// The rows cover both separator styles and a path with no folder. In "dir/.patch" the dot at the
// start of ".patch" still counts, so both names are empty. "dir/" and "" leave nothing after the
// last separator.
INSTANTIATE_TEST_SUITE_P(
    PatchInstallContextPaths, PatchInstallContextTest,
    ::testing::Values(ContextCase{"patches\\X1234.patch", "X1234", "1234"},
                      ContextCase{"/srv/patches/X1234.patch", "X1234", "1234"},
                      ContextCase{"X1234.patch", "X1234", "1234"},
                      ContextCase{"a\\b/c\\D77.patch", "D77", "77"},
                      // Only the last dot of the file name counts; dots in folders do not.
                      ContextCase{"dir.v2/Name", "Name", "ame"},
                      ContextCase{"dir/b.c.patch", "b.c", ".c"}, ContextCase{"dir/.patch", "", ""},
                      ContextCase{"dir/", "", ""}, ContextCase{"", "", ""},
                      ContextCase{"P", "P", ""},
                      // The version drops a byte, not a character.
                      ContextCase{"d/\xC3\x84rger.patch", "\xC3\x84rger", "\x84rger"}));

}  // namespace
}  // namespace Component::Patch
