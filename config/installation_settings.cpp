/*
 * Keeps the process-wide install directory and derives a product title, a per-user settings folder
 * and the language of the texts from it. The install directory is set first, and the latest flag,
 * the title and the settings folder all depend on it. The title then picks both the settings
 * folder and the registry key that GetLanguage reads. The latest flag is decided once, by
 * whichever thread first calls IsLatest, through a small atomic state machine, and later calls
 * return the stored answer until ResetInstallationSettings puts everything back to its start
 * state.
 */
#include "config/installation_settings.h"

#include <atomic>
#include <string>

#include "foundation/file/file_attributes.h"
#include "foundation/file/volume.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/user_language.h"

namespace Config {

using Dorn::Misc::Utf8String;

namespace {

constexpr const char* kProductTitle = "VERDANT CROWN Beta Version";
constexpr const char* kLatestSuffix = " LATEST";
constexpr const char* kLatestMarker = "\\latest.txt";
constexpr const char* kSettingsParent = "\\My Games\\";
constexpr const char* kLanguageFile = "\\config.lng";
constexpr const char* kRegistryKeyPrefix = "SOFTWARE\\Quillmarsh\\";
constexpr const char* kRegistryValue = "Language";
// The language index is byte 4 of config.lng; bytes 0-3 mean nothing here.
constexpr size_t kLanguageFileBytes = 5;

// g_latestState only moves forward through these three states until a reset, while g_latestResult
// stays -1 until the single tester stores 0 or 1.
constexpr int32_t kLatestUndetermined = 0;
constexpr int32_t kLatestDetermining = 1;
constexpr int32_t kLatestDetermined = 2;

Utf8String& InstallDirectory() {
  static Utf8String directory;
  return directory;
}

std::atomic<int32_t> g_latestState{kLatestUndetermined};
std::atomic<int32_t> g_latestResult{-1};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Only the index byte counts, and only when the file holds all five bytes.
std::optional<int32_t> LanguageFromSettingsFile() {
  Utf8String folder;
  if (!GetSettingsFolder(folder)) return std::nullopt;
  const Utf8String path = folder + kLanguageFile;
  Platform::FileSystem& fs = Platform::GetFileSystem();
  Platform::FileHandle handle;
  if (fs.Open(path.GetData(), Platform::kOpenRead, &handle) != 0) return std::nullopt;
  std::optional<int32_t> language;
  uint64_t size = 0;
  unsigned char bytes[kLanguageFileBytes];
  size_t done = 0;
  // The size check comes first, so a short file is rejected without a read: "abc\x02" gives no
  // value and the registry is asked next. Byte 4 must also be below kLanguageCount, so "abcd\x07"
  // is ignored as well.
  if (fs.GetSize(handle, &size) == 0 && size >= kLanguageFileBytes &&
      fs.Read(handle, bytes, kLanguageFileBytes, &done) == 0 && done == kLanguageFileBytes &&
      bytes[4] < kLanguageCount) {
    language = bytes[4];
  }
  // After a successful open the handle is closed on every path, including when the checks fail.
  fs.Close(handle);
  return language;
}

// A value of 4 or more names no message table; it is ignored like a missing
// one. A negative value is passed on: start-up refuses it.
std::optional<int32_t> LanguageFromRegistry() {
  std::string key = kRegistryKeyPrefix;
  // Without an install directory there is no title, and the key is the prefix alone.
  if (std::optional<Utf8String> title = GetProductTitle()) key += title->GetData();
  uint32_t value = 0;
  if (!Platform::QueryRegistryDword(key, kRegistryValue, value)) return std::nullopt;
  // The DWORD is reinterpreted as signed: 0xFFFFFFFF becomes -1 and passes the upper check, while
  // 0x7FFFFFFF is 4 or more and is dropped.
  const int32_t language = static_cast<int32_t>(value);
  if (language >= kLanguageCount) return std::nullopt;
  return language;
}

}  // namespace

void SetInstallDirectory(const Utf8String& path) {
  Utf8String& directory = InstallDirectory();
  directory = path;
  // Only one trailing separator goes, so "dir\\" becomes "dir" and "dir//" becomes "dir/". The
  // length check keeps an empty path from indexing before the string.
  if (directory.GetByteLength() > 0 &&
      IsSeparator(directory.GetData()[directory.GetByteLength() - 1])) {
    directory.PopBack();
  }
}

bool IsLatest() {
  int32_t undetermined = kLatestUndetermined;
  // The first thread to swap the state from undetermined to determining runs the test. Every other
  // caller, and every later one, skips it and waits below until the state reads determined.
  if (g_latestState.load() != kLatestDetermined &&
      g_latestState.compare_exchange_strong(undetermined, kLatestDetermining)) {
    // Without an install directory there is no marker to find (the bare
    // "\latest.txt" would be a file in the root folder).
    const Utf8String& directory = InstallDirectory();
    const bool latest =
        directory.GetByteLength() > 0 && Dorn::File::IsFile(directory + kLatestMarker);
    int32_t notDetermined = -1;
    // The answer is written only while the result is still -1, and before the state flips to
    // determined.
    g_latestResult.compare_exchange_strong(notDetermined, latest ? 1 : 0);
    int32_t determining = kLatestDetermining;
    g_latestState.compare_exchange_strong(determining, kLatestDetermined);
  }
  while (g_latestState.load() != kLatestDetermined) Platform::SleepMilliseconds(1);
  return g_latestResult.load() != 0;
}

std::optional<Utf8String> GetProductTitle() {
  // Returning before IsLatest leaves the latest flag undecided while no directory is set.
  if (InstallDirectory().GetByteLength() == 0) return std::nullopt;
  Utf8String title(kProductTitle);
  if (IsLatest()) title += kLatestSuffix;
  return title;
}

bool GetSettingsFolder(Utf8String& folder) {
  std::optional<Utf8String> title = GetProductTitle();
  if (!title) return false;
  // A false return before this point leaves the caller's text untouched, but a failed documents
  // lookup after it returns false with the text already cleared.
  folder.Clear();
  if (!Dorn::File::GetDocumentsFolder(folder)) return false;
  folder += kSettingsParent;
  folder += *title;
  return true;
}

// An out-of-range file or registry value does not stop the search; it only moves on to the next
// source.
int32_t GetLanguage() {
  if (std::optional<int32_t> language = LanguageFromSettingsFile()) return *language;
  if (std::optional<int32_t> language = LanguageFromRegistry()) return *language;
  return LanguageIndexFromLanguageId(Platform::UserDefaultLanguageId());
}

int32_t LanguageIndexFromLanguageId(uint16_t languageId) {
  // Only the identifiers listed here select English, German or French. Every other identifier
  // yields Japanese, so the result is always a valid index.
  switch (languageId) {
    case 0x0409:
    case 0x0809:
    case 0x0C09:
    case 0x1009:
    case 0x1409:
    case 0x1809:
    case 0x1C09:
    case 0x2009:
    case 0x2409:
    case 0x2809:
    case 0x2C09:
    case 0x3009:
    case 0x3409:
      return kLanguageEnglish;
    case 0x0407:
    case 0x0807:
    case 0x0C07:
    case 0x1007:
    case 0x1407:
      return kLanguageGerman;
    case 0x040C:
    case 0x080C:
    case 0x0C0C:
    case 0x100C:
    case 0x140C:
    case 0x180C:
      return kLanguageFrench;
    default:
      return kLanguageJapanese;
  }
}

void ApplyLocale(int32_t index) {
  static constexpr const char* kLocaleNames[kLanguageCount] = {"ja_JP.UTF-8", "en_US.UTF-8",
                                                               "de_DE.UTF-8", "fr_FR.UTF-8"};
  // Negative and too-large indexes, such as the -1 that GetLanguage can return, leave the locale
  // untouched.
  if (index < 0 || index >= kLanguageCount) return;
  // The texts do not depend on the locale, so a machine without it still starts.
  if (!Platform::SetProcessLocale(kLocaleNames[index])) Platform::SetProcessLocale("C.UTF-8");
}

// The result goes back to -1 before the state returns to undetermined, because the next tester
// stores its answer only while the result is still -1.
void ResetInstallationSettings() {
  InstallDirectory().Clear();
  g_latestResult.store(-1);
  g_latestState.store(kLatestUndetermined);
}

}  // namespace Config
