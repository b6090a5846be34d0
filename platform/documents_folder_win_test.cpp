#include "platform/documents_folder.h"

#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/user_language.h"
#include "platform/wide_text_win.h"

namespace Platform {
namespace {

// The shell's documents folder, as UTF-8 without a trailing separator, and one
// that exists.
TEST(DocumentsFolderTest, IsTheShellsPersonalFolder) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_TRUE(
      SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder)));
  std::string path;
  ASSERT_TRUE(GetDocumentsFolder(&path));
  EXPECT_EQ(FromWide(folder), path);
  ASSERT_FALSE(path.empty());
  EXPECT_NE('\\', path.back());
  FileStatus status;
  ASSERT_EQ(0, GetDefaultFileSystem().GetStatus(path.c_str(), &status));
  EXPECT_TRUE(status.isDirectory);
}

TEST(UserLanguageTest, IsTheSystemsUserLanguage) {
  EXPECT_EQ(GetUserDefaultLangID(), UserDefaultLanguageId());
}

// The C runtime knows the languages by the names the message tables use.
TEST(LocaleTest, TheFourLanguageNamesAreKnown) {
  const std::string before = CurrentProcessLocale();
  for (const char* name : {"english", "german", "french", "japanese"}) {
    EXPECT_TRUE(SetProcessLocale(name)) << name;
  }
  EXPECT_FALSE(SetProcessLocale("no such language"));
  SetProcessLocale(before.c_str());
}

}  // namespace
}  // namespace Platform
