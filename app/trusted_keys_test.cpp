/*
 * Places something at the keys file name beside a program path in a fresh folder, runs
 * InstallTrustedKeysBeside and checks the installed set's key count and unusable flag. Only an
 * absent name leaves the set usable with no keys; every other entry here that is not a readable
 * key file ends unusable.
 */
#include "app/trusted_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "component/patch/diravor/patch_signature.h"
#include "platform/temporary_directory.h"

namespace App {
namespace {

using Component::Patch::DiRavor::ScopedTrustedKeys;
using Component::Patch::DiRavor::TrustedKeys;
namespace fs = std::filesystem;

const char kKeyA[] = "ed25519 d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n";
const char kKeyB[] = "ed25519 3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c\n";

struct Case {
  const char* name;
  std::function<void(const fs::path& keyFile)> place;
  // keys and unusable are what the installed set must show afterwards.
  size_t keys;
  bool unusable;
};

TEST(TrustedKeysTest, TheFileBesideTheProgramDecidesWhatIsTrusted) {
  const Case cases[] = {
      {"no_file", [](const fs::path&) {}, 0, false},
      {"two_keys_and_a_comment",
       [](const fs::path& file) {
         // A comment line and a blank line between the keys do not stop the reading: both keys
         // count.
         std::ofstream(file) << "# publisher keys\n" << kKeyA << "\n" << kKeyB;
       },
       2, false},
      {"not_a_key", [](const fs::path& file) { std::ofstream(file) << kKeyA << "ed25519 12ab\n"; },
       0, true},
      {"empty", [](const fs::path& file) { std::ofstream(file) << ""; }, 0, true},
      {"a_folder", [](const fs::path& file) { fs::create_directory(file); }, 0, true},
#ifndef _WIN32
      // Windows has no FIFO in a folder, and its links need a privilege.
      {"a_fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, 0, true},
      {"a_dangling_link",
       [](const fs::path& file) { fs::create_symlink(file.string() + ".gone", file); }, 0, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::TemporaryDirectory dir;
    // The program file is never created; only its folder decides where the keys file is looked
    // for.
    const fs::path program = fs::path(dir.GetPath()) / "halcyon-updater";
    c.place(fs::path(dir.GetPath()) / kTrustedKeysFileName);
    ScopedTrustedKeys restore{TrustedKeys()};
    InstallTrustedKeysBeside(program.string());
    EXPECT_EQ(TrustedKeys::Installed().GetCount(), c.keys);
    EXPECT_EQ(TrustedKeys::Installed().IsUnusable(), c.unusable);
  }
}

}  // namespace
}  // namespace App
