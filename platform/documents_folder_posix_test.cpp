/*
 * Checks the POSIX documents lookup against a table of environment and user-dirs.dirs setups, each
 * built in a fresh temporary folder with XDG_CONFIG_HOME pointed at it, plus the .config default
 * and a round trip of the environment helpers. ScopedVariable sets a variable for one case and
 * puts back its earlier value, or its absence, when the case ends.
 */
#include "platform/documents_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

// Sets or clears an environment variable for one test and restores it.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; a nullptr value
  // unsets the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    std::string old;
    if (GetEnvironmentValue(name, &old)) old_ = old;
    if (value) {
      SetEnvironmentValue(name, value);
    } else {
      UnsetEnvironmentValue(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      SetEnvironmentValue(name_, old_->c_str());
    } else {
      UnsetEnvironmentValue(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An ASSERT failure here returns from this helper only, not from the calling test.
void WriteText(const std::string& path, const std::string& text) {
  FileSystem& fs = GetDefaultFileSystem();
  FileHandle handle;
  ASSERT_EQ(0, fs.Open(path.c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, &handle));
  size_t done = 0;
  ASSERT_EQ(0, fs.Write(handle, text.data(), text.size(), &done));
  fs.Close(handle);
}

struct DocumentsCase {
  const char* name;
  const char* documentsVariable;  // nullptr: unset
  const char* userDirs;           // nullptr: no user-dirs.dirs
  const char* home;               // relative to the temporary folder; nullptr: unset
  const char* expected;           // "~" stands for HOME; nullptr: no folder
};

// The last case shows an absolute line needs no HOME, while "relative line is ignored" falls back
// to ~/Documents because the parser gives up at the first matching line.
const DocumentsCase kDocumentsCases[] = {
    {"variable wins", "/srv/docs/", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "home", "/srv/docs"},
    {"home relative line", nullptr,
     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
     "home", "~/Papers"},
    {"absolute line", nullptr, "  XDG_DOCUMENTS_DIR=\"/data/Dokumente/\"\r\n", "home",
     "/data/Dokumente"},
    {"relative line is ignored", nullptr, "XDG_DOCUMENTS_DIR=\"Papers\"\n", "home", "~/Documents"},
    {"no line", nullptr, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "home", "~/Documents"},
    {"no file", nullptr, nullptr, "home", "~/Documents"},
    {"empty variable is unset", "", nullptr, "home", "~/Documents"},
    {"no home", nullptr, nullptr, nullptr, nullptr},
    {"no home but absolute line", nullptr, "XDG_DOCUMENTS_DIR=\"/d\"\n", nullptr, "/d"},
};

TEST(SpecialFolderTest, DocumentsFolderFollowsXdgRules) {
  for (const DocumentsCase& c : kDocumentsCases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    std::string config = dir.Join("config");
    ASSERT_EQ(0, GetDefaultFileSystem().MakeDirectory(config.c_str()));
    if (c.userDirs) WriteText(config + "/user-dirs.dirs", c.userDirs);
    std::string home = c.home ? dir.Join(c.home) : "";
    // XDG_CONFIG_HOME always points at this case's folder, so a null userDirs means no file at all
    // rather than one under the real HOME.
    ScopedVariable documents("XDG_DOCUMENTS_DIR", c.documentsVariable);
    ScopedVariable configHome("XDG_CONFIG_HOME", config.c_str());
    ScopedVariable homeVariable("HOME", c.home ? home.c_str() : nullptr);

    // A failing lookup must leave the output as it was.
    std::string path = "untouched";
    bool found = GetDocumentsFolder(&path);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found);
      EXPECT_EQ("untouched", path);
      continue;
    }
    std::string expected = c.expected;
    // A home of H turns "~/Papers" into H followed by "/Papers".
    if (expected[0] == '~') expected = home + expected.substr(1);
    EXPECT_TRUE(found);
    EXPECT_EQ(expected, path);
  }
}

TEST(SpecialFolderTest, ConfigHomeDefaultsToDotConfig) {
  TemporaryDirectory dir;
  ASSERT_EQ(0, GetDefaultFileSystem().MakeDirectory(dir.Join(".config").c_str()));
  WriteText(dir.Join(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  ScopedVariable documents("XDG_DOCUMENTS_DIR", nullptr);
  ScopedVariable configHome("XDG_CONFIG_HOME", nullptr);
  // With XDG_CONFIG_HOME unset, the lookup reads $HOME/.config/user-dirs.dirs and expands $HOME to
  // the temporary folder.
  ScopedVariable home("HOME", dir.GetPath().c_str());
  std::string path;
  ASSERT_TRUE(GetDocumentsFolder(&path));
  EXPECT_EQ(dir.Join("Docs"), path);
}

TEST(EnvironmentTest, SetGetUnset) {
  const char* name = "HALCYON_ENVIRONMENT_TEST";
  std::string value = "kept";
  // Unsetting first gives a known start; the failed get must keep "kept", and a value holding '='
  // and a space checks that it comes back whole.
  ASSERT_TRUE(UnsetEnvironmentValue(name));
  EXPECT_FALSE(GetEnvironmentValue(name, &value));
  EXPECT_EQ("kept", value);
  ASSERT_TRUE(SetEnvironmentValue(name, "a=b c"));
  EXPECT_TRUE(GetEnvironmentValue(name, &value));
  EXPECT_EQ("a=b c", value);
  ASSERT_TRUE(UnsetEnvironmentValue(name));
}

}  // namespace
}  // namespace Platform
