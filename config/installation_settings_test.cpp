/*
 * Checks the installation settings against a temporary install directory, documents folder and
 * file-backed registry, with the environment pointed at them. The fixture resets the process-wide
 * state before and after each test. Loops that vary the install directory also reset it per case,
 * because the latest flag is otherwise fixed by its first use. Separate tests cover trailing
 * separators, the marker file, concurrent first callers, the language source order, the full
 * language-id table and the locale fallback.
 */
#include "config/installation_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/scoped_environment.h"
#include "platform/temporary_directory.h"
#include "platform/user_language.h"

namespace Config {
namespace {

namespace fs = std::filesystem;
using Dorn::Misc::Utf8String;
using Platform::ScopedEnvironment;

constexpr const char* kTitle = "VERDANT CROWN Beta Version";
constexpr const char* kLatestTitle = "VERDANT CROWN Beta Version LATEST";

// A fresh process's view: an install directory, a documents folder and a
// registry of its own, no user language, and no latest flag decided yet.
class InstallationSettingsTest : public ::testing::Test {
 protected:
  // The reset comes after creating the folders, so each test starts with no install directory and
  // an undecided latest flag.
  void SetUp() override {
    ASSERT_FALSE(temporary_.GetPath().empty());
    fs::create_directories(install_);
    fs::create_directories(documents_);
    ResetInstallationSettings();
  }
  void TearDown() override { ResetInstallationSettings(); }

  // Only the marker's existence as a file matters, not its content.
  void MarkLatest() const { std::ofstream(install_ + "/latest.txt") << "anything"; }
  std::string SettingsFolder(const char* title) const {
    return documents_ + "\\My Games\\" + title;
  }
  void WriteConfigLng(const char* title, const std::string& bytes) const {
    const fs::path folder = fs::path(documents_) / "My Games" / title;
    fs::create_directories(folder);
    std::ofstream(folder / "config.lng", std::ios::binary) << bytes;
  }
  void WriteRegistryLanguage(const char* title, const std::string& content) const {
    const fs::path key = fs::path(registry_) / "SOFTWARE" / "Quillmarsh" / title;
    fs::create_directories(key);
    std::ofstream(key / "Language", std::ios::binary) << content;
  }

  // Declared before the paths and the environment variables because their initialisers use it, and
  // members are initialised in declaration order.
  Platform::TemporaryDirectory temporary_;
  const std::string install_ = temporary_.Join("install");
  const std::string documents_ = temporary_.Join("Documents");
  const std::string registry_ = temporary_.Join("HKLM");
  ScopedEnvironment documentsVariable_{"XDG_DOCUMENTS_DIR", documents_};
  // The registry is a folder tree under registry_: keys are directories and each value is a file
  // holding text such as "dword:00000002", as WriteRegistryLanguage writes it.
  ScopedEnvironment registryVariable_{"HALCYON_REGISTRY_ROOT", registry_};
  // LC_ALL, LC_MESSAGES and LANG start unset, so only the LANG that a test sets feeds the user
  // language.
  ScopedEnvironment lcAll_{"LC_ALL", std::nullopt};
  ScopedEnvironment lcMessages_{"LC_MESSAGES", std::nullopt};
  ScopedEnvironment lang_{"LANG", std::nullopt};
};

TEST_F(InstallationSettingsTest, NothingIsDerivedBeforeTheInstallDirectoryIsSet) {
  EXPECT_EQ(GetProductTitle(), std::nullopt);
  Utf8String folder("untouched");
  EXPECT_FALSE(GetSettingsFolder(folder));
  // With no directory, even IsLatest answers false, since there is no marker path to look at.
  EXPECT_FALSE(IsLatest());
}

TEST_F(InstallationSettingsTest, TrailingSeparatorAndLatestMarkerGiveTitleAndFolder) {
  struct Case {
    const char* suffix;
    bool latest;
  };
  const Case cases[] = {{"", false}, {"/", false}, {"\\", false},
                        {"", true},  {"/", true},  {"\\", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("suffix '") + c.suffix + "' latest " + (c.latest ? "yes" : "no"));
    // The previous case's marker is removed and the flag reset, so each case gets a fresh first
    // test.
    fs::remove(install_ + "/latest.txt");
    if (c.latest) MarkLatest();
    ResetInstallationSettings();
    // All three suffixes must give the same title and folder, since one trailing separator is
    // dropped.
    SetInstallDirectory((install_ + c.suffix).c_str());

    EXPECT_EQ(IsLatest(), c.latest);
    const char* title = c.latest ? kLatestTitle : kTitle;
    ASSERT_NE(GetProductTitle(), std::nullopt);
    EXPECT_STREQ(GetProductTitle()->GetData(), title);
    Utf8String folder("stale text");
    ASSERT_TRUE(GetSettingsFolder(folder));
    EXPECT_EQ(folder.ToStdString(), SettingsFolder(title));
  }
}

TEST_F(InstallationSettingsTest, OnlyOneTrailingSeparatorIsRemoved) {
  MarkLatest();
  SetInstallDirectory((install_ + "//").c_str());
  // "install/" + "\latest.txt" still names the marker: the extra separator is harmless.
  EXPECT_TRUE(IsLatest());
}

TEST_F(InstallationSettingsTest, LatestMarkerMustBeAFile) {
  fs::create_directory(install_ + "/latest.txt");
  SetInstallDirectory(install_.c_str());
  // A directory named latest.txt is not a file, so the flag stays false.
  EXPECT_FALSE(IsLatest());
}

TEST_F(InstallationSettingsTest, LatestFlagIsFixedByItsFirstUse) {
  SetInstallDirectory(install_.c_str());
  EXPECT_FALSE(IsLatest());
  MarkLatest();
  // The first call fixed false, so the marker created afterwards is not seen and the title keeps
  // no suffix.
  EXPECT_FALSE(IsLatest());
  EXPECT_STREQ(GetProductTitle()->GetData(), kTitle);

  ResetInstallationSettings();
  SetInstallDirectory(install_.c_str());
  EXPECT_TRUE(IsLatest());
  fs::remove(install_ + "/latest.txt");
  // After the reset the marker is found, and removing it later does not change the answer.
  EXPECT_TRUE(IsLatest());
}

// Counts the status queries of the latest marker and makes each one slow, so
// that concurrent first callers really overlap.
class SlowMarkerProbe : public Platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int GetStatus(const char* path, Platform::FileStatus* status) override {
    if (std::string(path).find("latest.txt") != std::string::npos) {
      ++probes;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FileSystemWrapper::GetStatus(path, status);
  }
  std::atomic<int> probes{0};
};

TEST_F(InstallationSettingsTest, ConcurrentFirstCallersShareOneTest) {
  MarkLatest();
  SetInstallDirectory(install_.c_str());
  // The probe wraps the default file system and is installed for the rest of the test, so every
  // status query IsLatest makes passes through it.
  SlowMarkerProbe probe(Platform::GetDefaultFileSystem());
  Platform::ScopedFileSystem installed(probe);
  constexpr int kThreads = 8;
  std::atomic<int> yes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      if (IsLatest()) ++yes;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(yes.load(), kThreads);
  // Eight true answers from a single slow probe show that only the thread that won the state swap
  // ran the test, while the others waited for its result.
  EXPECT_EQ(probe.probes.load(), 1);
}

TEST_F(InstallationSettingsTest, LanguageComesFromTheFirstSourceThatHasOne) {
  struct Case {
    const char* name;
    bool latest;
    std::optional<std::string> configLng;
    std::optional<std::string> registry;
    std::optional<std::string> lang;
    int32_t expected;
  };
  using std::nullopt;
  // Bytes 0 to 3 are zero and byte 4 is 2.
  const std::string two("\x00\x00\x00\x00\x02", 5);
  // Some traces: a four-byte file fails the size check, so the registry's 3 wins. A byte 4 of 7 or
  // 4 is out of range, so LANG decides. A value of ffffffff becomes -1 and is kept. A quoted
  // string is no DWORD and falls through. With nothing set, the user language maps to English (1).
  const Case cases[] = {
      {"config.lng of 5 bytes", false, two, "dword:00000003", "fr_FR", 2},
      {"config.lng of 6 bytes", false, std::string("abcd\x02z", 6), "dword:00000003", nullopt, 2},
      {"config.lng of 4 bytes is ignored", false, std::string("abc\x02", 4), "dword:00000003",
       nullopt, 3},
      {"config.lng byte 4 is 7", false, std::string("abcd\x07", 5), nullopt, "de_CH.UTF-8", 2},
      {"config.lng byte 4 is 4", false, std::string("abcd\x04", 5), nullopt, "ja_JP.UTF-8", 0},
      {"empty config.lng", false, std::string(), "dword:00000001", nullopt, 1},
      {"registry value", false, nullopt, "dword:00000002\n", "fr_FR", 2},
      {"registry value 4 is ignored", false, nullopt, "dword:00000004", "fr_FR", 3},
      {"registry value 0x7fffffff is ignored", false, nullopt, "dword:7fffffff", "fr_FR", 3},
      {"negative registry value is kept", false, nullopt, "dword:ffffffff", "fr_FR", -1},
      {"registry string value is ignored", false, nullopt, "\"2\"", "fr_FR", 3},
      {"LANG fr_CA.UTF-8", false, nullopt, nullopt, "fr_CA.UTF-8", 3},
      {"LANG pt_BR", false, nullopt, nullopt, "pt_BR", 0},
      {"nothing set", false, nullopt, nullopt, nullopt, 1},
      {"latest: config.lng", true, std::string("abcd\x03", 5), nullopt, nullopt, 3},
      {"latest: registry", true, nullopt, "dword:00000000", nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(documents_);
    fs::remove_all(registry_);
    fs::remove(install_ + "/latest.txt");
    if (c.latest) MarkLatest();
    ResetInstallationSettings();
    SetInstallDirectory(install_.c_str());
    const char* title = c.latest ? kLatestTitle : kTitle;
    if (c.configLng) WriteConfigLng(title, *c.configLng);
    if (c.registry) WriteRegistryLanguage(title, *c.registry);
    // The other title's sources must not be consulted.
    WriteConfigLng(c.latest ? kTitle : kLatestTitle, std::string("abcd\x01", 5));
    WriteRegistryLanguage(c.latest ? kTitle : kLatestTitle, "dword:00000001");
    // Scoped per case, so LANG returns to unset before the next one.
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(GetLanguage(), c.expected);
  }
}

TEST_F(InstallationSettingsTest, LanguageSourcesAreReadOnEveryCall) {
  SetInstallDirectory(install_.c_str());
  ScopedEnvironment lang("LANG", "de_DE.UTF-8");
  // Each write adds a higher-priority source: LANG gives German, then the registry gives French,
  // then the settings file gives Japanese, showing nothing is cached between calls.
  EXPECT_EQ(GetLanguage(), kLanguageGerman);
  WriteRegistryLanguage(kTitle, "dword:00000003");
  EXPECT_EQ(GetLanguage(), kLanguageFrench);
  WriteConfigLng(kTitle, std::string("abcd\x00", 5));
  EXPECT_EQ(GetLanguage(), kLanguageJapanese);
}

TEST_F(InstallationSettingsTest, UnreadableSettingsFileFallsThrough) {
  SetInstallDirectory(install_.c_str());
  // A directory named config.lng cannot be read as the file, so the registry's 2 decides.
  fs::create_directories(fs::path(documents_) / "My Games" / kTitle / "config.lng");
  WriteRegistryLanguage(kTitle, "dword:00000002");
  EXPECT_EQ(GetLanguage(), kLanguageGerman);
}

#ifndef _WIN32  // FIFOs in the file system are POSIX's
// A FIFO planted as a language source would block the read for ever (the
// updater keeps its instance lock meanwhile): it counts as missing.
TEST_F(InstallationSettingsTest, FifosAsLanguageSourcesCountAsMissing) {
  SetInstallDirectory(install_.c_str());
  ScopedEnvironment lang("LANG", "de_DE.UTF-8");
  const fs::path settings = fs::path(documents_) / "My Games" / kTitle;
  const fs::path key = fs::path(registry_) / "SOFTWARE" / "Quillmarsh" / kTitle;
  fs::create_directories(settings);
  fs::create_directories(key);
  // Both sources are FIFOs with no writer, so reading either would block, and the answer must come
  // from LANG.
  ASSERT_EQ(0, mkfifo((settings / "config.lng").c_str(), 0666));
  ASSERT_EQ(0, mkfifo((key / "Language").c_str(), 0666));
  EXPECT_EQ(GetLanguage(), kLanguageGerman);
}
#endif

TEST_F(InstallationSettingsTest, WithoutInstallDirectoryOnlyTheUserLanguageCounts) {
  WriteRegistryLanguage(kTitle, "dword:00000002");
  ScopedEnvironment lang("LANG", "fr_BE.UTF-8");
  // Without an install directory there is no title. The settings file is skipped and the registry
  // key lacks the title, so the value written under it is not read and LANG's French wins.
  EXPECT_EQ(GetLanguage(), kLanguageFrench);
}

TEST_F(InstallationSettingsTest, UserLocaleNamesSelectTheirLanguage) {
  struct Case {
    std::optional<std::string> lang;
    uint16_t id;
    int32_t index;
  };
  // Unset, empty, C, POSIX and C.UTF-8 all give the identifier that selects English. pt_BR and
  // ko_KR give 0x1000, which no case of the switch lists, so they fall to Japanese.
  const Case cases[] = {
      {std::nullopt, 0x0409, 1},  {"", 0x0409, 1},
      {"C", 0x0409, 1},           {"POSIX", 0x0409, 1},
      {"C.UTF-8", 0x0409, 1},     {"ja", 0x0411, 0},
      {"ja_JP.UTF-8", 0x0411, 0}, {"en_GB", 0x0809, 1},
      {"en_PH", 0x3409, 1},       {"de_AT.UTF-8@euro", 0x0C07, 2},
      {"de_LI", 0x1407, 2},       {"fr_CA.UTF-8", 0x0C0C, 3},
      {"fr_MC", 0x180C, 3},       {"pt_BR", 0x1000, 0},
      {"ko_KR.UTF-8", 0x1000, 0},
  };
  SetInstallDirectory(install_.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(unset)"));
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(Platform::UserDefaultLanguageId(), c.id);
    EXPECT_EQ(LanguageIndexFromLanguageId(c.id), c.index);
    // GetLanguage agrees here because the fixture leaves no settings file and no registry value.
    EXPECT_EQ(GetLanguage(), c.index);
  }
}

TEST(LanguageIndexTest, EveryListedIdentifierAndNothingElseSelectsItsLanguage) {
  const std::vector<uint16_t> english = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09,
                                         0x2009, 0x2409, 0x2809, 0x2C09, 0x3009, 0x3409};
  const std::vector<uint16_t> german = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};
  const std::vector<uint16_t> french = {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C};
  // Every identifier starts as Japanese, the default branch, and only the listed ones are
  // overwritten.
  std::vector<int32_t> expected(0x10000, kLanguageJapanese);
  for (uint16_t id : english) expected[id] = kLanguageEnglish;
  for (uint16_t id : german) expected[id] = kLanguageGerman;
  for (uint16_t id : french) expected[id] = kLanguageFrench;
  // The counter must be uint32_t: a uint16_t one would wrap from 0xFFFF to 0 and the loop would
  // never end.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    ASSERT_EQ(LanguageIndexFromLanguageId(static_cast<uint16_t>(id)), expected[id])
        << std::hex << id;
  }
}

TEST(ApplyLocaleTest, SetsTheLanguageLocaleOrCUtf8AndIgnoresOtherIndexes) {
  const char* names[] = {"ja_JP.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
  for (int32_t index = 0; index < kLanguageCount; ++index) {
    // What this machine offers decides which of the two outcomes is right.
    ASSERT_TRUE(Platform::SetProcessLocale("C"));
    const bool available = Platform::SetProcessLocale(names[index]);
    ASSERT_TRUE(Platform::SetProcessLocale("C"));
    ApplyLocale(index);
    EXPECT_EQ(Platform::CurrentProcessLocale(), available ? names[index] : "C.UTF-8") << index;
  }
  // Out-of-range indexes, including the -1 that GetLanguage can return, must leave C in place.
  for (int32_t index : {-1, 4, 100}) {
    ASSERT_TRUE(Platform::SetProcessLocale("C"));
    ApplyLocale(index);
    EXPECT_EQ(Platform::CurrentProcessLocale(), "C") << index;
  }
}

}  // namespace
}  // namespace Config
