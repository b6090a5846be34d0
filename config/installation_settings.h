#pragma once

#include <cstdint>
#include <optional>

#include "foundation/misc/utf8_string.h"

// The updater's process-wide installation settings: the install directory
// handed over at start, the latest marker and the product title derived from
// it, the per-user settings folder, the language of the texts and the C
// runtime locale that goes with it.
namespace Config {

// Language indexes of the message tables.
constexpr int32_t kLanguageJapanese = 0;
constexpr int32_t kLanguageEnglish = 1;
constexpr int32_t kLanguageGerman = 2;
constexpr int32_t kLanguageFrench = 3;
constexpr int32_t kLanguageCount = 4;

// Remembers the install directory, without one trailing '/' or '\'.
void SetInstallDirectory(const Dorn::Misc::Utf8String& path);

// Whether "latest.txt" is a file in the install directory. Tested once, on
// the first call from any thread; later calls return the same answer.
bool IsLatest();

// "VERDANT CROWN Beta Version", with " LATEST" when IsLatest(); none while no
// install directory is set.
std::optional<Dorn::Misc::Utf8String> GetProductTitle();

// The documents folder + "\My Games\" + the product title. False when no
// install directory is set or the documents folder is unknown.
bool GetSettingsFolder(Dorn::Misc::Utf8String& folder);

// The language index from the first source that has one: byte 4 of
// "config.lng" in the settings folder, the registry value "Language" of
// "SOFTWARE\Quillmarsh\<product title>", the user's language. The sources are
// read again on every call. Negative only for a negative registry value.
int32_t GetLanguage();

// The index the user's language (a Windows language identifier) selects.
int32_t LanguageIndexFromLanguageId(uint16_t languageId);

// Sets the C runtime locale of the language (C.UTF-8 when the machine lacks
// it); other indexes leave the locale alone.
void ApplyLocale(int32_t index);

// Forgets the install directory and the latest flag, as in a new process.
// For tests only: it must not race with IsLatest().
void ResetInstallationSettings();

}  // namespace Config
