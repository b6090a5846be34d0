/*
 * Tests the file-based registry by pointing HALCYON_REGISTRY_ROOT at a fresh temporary directory,
 * creating the key's folder chain and writing the value file directly. The fixture's members are
 * built in declaration order, so the directory exists before root_ and environment_ take its path.
 * They are destroyed in reverse, so the variable is restored before the directory and its files
 * are removed.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/scoped_environment.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test when no directory was made: root_ would be empty, so KeyFolder would become a
    // relative path in the working folder, and the empty variable would send RegistryRootFolder to
    // its default root.
    ASSERT_FALSE(temporary_.GetPath().empty());
    fs::create_directories(KeyFolder());
  }
  fs::path KeyFolder() const {
    // The same levels as kKey, with each backslash-separated level as one subfolder; spaces in a
    // level name stay as they are.
    return root_ / "SOFTWARE" / "Quillmarsh" / "VERDANT CROWN Beta Version";
  }
  void WriteValue(const std::string& content) const {
    // Binary mode keeps "\r\n" exactly as written. The stream truncates, so each case replaces the
    // last one, and it closes at the end of the statement, before the query reads the file.
    std::ofstream(KeyFolder() / "Language", std::ios::binary) << content;
  }

  static constexpr const char* kKey = "SOFTWARE\\Quillmarsh\\VERDANT CROWN Beta Version";
  TemporaryDirectory temporary_;
  fs::path root_ = temporary_.GetPath();
  ScopedEnvironment environment_{"HALCYON_REGISTRY_ROOT", temporary_.GetPath()};
};

TEST_F(RegistryTest, ReadsOnlyWellFormedDwordValues) {
  struct Case {
    const char* content;
    bool found;
    uint32_t value;
  };
  // For example, "dword:000000020" has eight valid digits, but the ninth character '0' is not a
  // line end or blank, so it is refused.
  const Case cases[] = {
      {"dword:00000002", true, 2},
      {"dword:00000003\n", true, 3},
      {"dword:0000000a\r\n", true, 10},
      {"dword:DEADbeef", true, 0xDEADBEEF},
      {"dword:ffffffff", true, 0xFFFFFFFF},
      {"dword:0002", false, 0},       // too few digits
      {"dword:000000020", false, 0},  // too many digits
      {"dword:0000000g", false, 0},   // not hex
      {"DWORD:00000002", false, 0},   // .reg files spell the type in lower case
      {"hex:02,00,00,00", false, 0},  // binary value
      {"\"2\"", false, 0},            // string value
      {"", false, 0},
      {" dword:00000002", false, 0},
  };
  for (const Case& c : cases) {
    WriteValue(c.content);
    // The sentinel shows that a refused value leaves the output untouched.
    uint32_t value = 12345;
    EXPECT_EQ(QueryRegistryDword(kKey, "Language", value), c.found) << c.content;
    EXPECT_EQ(value, c.found ? c.value : 12345u) << c.content;
  }
}

TEST_F(RegistryTest, MissingKeyOrValueOrFolderInPlaceOfValueIsNotFound) {
  uint32_t value = 0;
  EXPECT_FALSE(QueryRegistryDword(kKey, "Language", value));
  EXPECT_FALSE(QueryRegistryDword("SOFTWARE\\Quillmarsh\\Other", "Language", value));
  // A folder in place of the value file must also read as not found.
  fs::create_directory(KeyFolder() / "Language");
  EXPECT_FALSE(QueryRegistryDword(kKey, "Language", value));
}

TEST_F(RegistryTest, EachKeyLevelIsAFolderBelowTheRoot) {
  WriteValue("dword:00000001");
  uint32_t value = 0;
  ASSERT_TRUE(QueryRegistryDword(kKey, "Language", value));
  EXPECT_EQ(value, 1u);
  // A value of the parent key is a different file.
  EXPECT_FALSE(QueryRegistryDword("SOFTWARE\\Quillmarsh", "Language", value));
}

// This is not a fixture test, so the real default is seen only while the variable is unset; both
// scoped changes are undone at the end in reverse order.
TEST(RegistryRootTest, DefaultsToEtcWhenUnset) {
  ScopedEnvironment unset("HALCYON_REGISTRY_ROOT", std::nullopt);
  EXPECT_EQ(RegistryRootFolder(), "/etc/halcyon/HKLM");
  ScopedEnvironment set("HALCYON_REGISTRY_ROOT", "/tmp/x");
  EXPECT_EQ(RegistryRootFolder(), "/tmp/x");
}

}  // namespace
}  // namespace Platform
