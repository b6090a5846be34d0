#pragma once

#include <cstdint>
#include <string_view>

namespace Platform {

// Windows language identifiers that have a meaning of their own here.
constexpr uint16_t kLanguageIdEnglishUnitedStates = 0x0409;
// What Windows reports for a locale that has no identifier of its own.
constexpr uint16_t kLanguageIdCustomUnspecified = 0x1000;

#ifndef _WIN32
// Maps a POSIX locale name ll_CC[.codeset][@modifier] to the Windows language identifier of that
// language and country. A known language with no or an unknown country gets the language's main
// identifier; "C", "POSIX" and an empty name mean English (United States); any other language
// gets kLanguageIdCustomUnspecified.
uint16_t LanguageIdFromLocaleName(std::string_view name);

#endif

// The user's language: GetUserDefaultLangID on Windows; elsewhere the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, mapped as above.
uint16_t UserDefaultLanguageId();

}  // namespace Platform
