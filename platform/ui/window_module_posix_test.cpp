#include "platform/ui/window_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/temporary_directory.h"

namespace Platform::Ui {
namespace {

const std::string kBuiltModule = std::string(HALCYON_BIN_DIR) + "/" + kWindowModuleName;

void CopyBuiltModule(const std::string& path, mode_t mode) {
  std::ifstream in(kBuiltModule, std::ios::binary);
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

// Whatever sits at the module's name in a folder other than the program's,
// nothing is loaded that is not a regular file, and the reason names the path.
TEST(WindowModuleTest, OnlyARegularModuleFileIsLoaded) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, "No such file"},
      {"a link to the built module",
       [](const std::string& path) { ASSERT_EQ(0, ::symlink(kBuiltModule.c_str(), path.c_str())); },
       "Too many levels of symbolic links"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); },
       "not a regular file"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); },
       "not a regular file"},
      {"a text file",
       [](const std::string& path) { std::ofstream(path) << "not a shared object\n"; },
       "file too short"},
      {"the built module, group-writable",
       [](const std::string& path) { CopyBuiltModule(path, 0775); }, "others may write it"},
      {"the built module, writable by everyone",
       [](const std::string& path) { CopyBuiltModule(path, 0757); }, "others may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory folder;
    const std::string path = folder.Join(kWindowModuleName);
    c.plant(path);
    std::string error;
    EXPECT_EQ(LoadWindowView(folder.GetPath(), &error), nullptr);
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A module another user owns is refused: that user could put code into the
// elevated program. Only root can give a file away, so only root runs it.
TEST(WindowModuleTest, AModuleAnotherUserOwnsIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  TemporaryDirectory folder;
  const std::string path = folder.Join(kWindowModuleName);
  CopyBuiltModule(path, 0755);
  ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
  std::string error;
  EXPECT_EQ(LoadWindowView(folder.GetPath(), &error), nullptr);
  EXPECT_EQ(path + ": owned by another user", error);
}

// The module built beside the programs makes a view (this test program, like
// the updater, lends it the program's own code).
TEST(WindowModuleTest, TheBuiltModuleMakesAView) {
  std::string error;
  std::unique_ptr<DialogView> view = LoadWindowView(HALCYON_BIN_DIR, &error);
  EXPECT_NE(view, nullptr) << error;
}

}  // namespace
}  // namespace Platform::Ui
