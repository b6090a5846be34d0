/*
 * Maps POSIX locale names to Windows language identifiers through a fixed table, and picks which
 * environment variable supplies the name. LanguageIdFromLocaleName strips codeset and modifier and
 * folds case, then tries the exact language and country pair before the language's row with an
 * empty country.
 */
#include "platform/user_language.h"

#include <array>
#include <string>

#include "platform/environment.h"

namespace Platform {

namespace {

// A row with an empty country answers a bare language name and is also the fallback for any
// country the table lacks.
struct LocaleLanguage {
  std::string_view language;  // ISO 639 code, lower case
  std::string_view country;   // ISO 3166 code, upper case; empty for the language's main identifier
  uint16_t id;
};

// The languages the updater has texts for, by country, with Windows' identifiers. "029" is
// Windows' own region for the Caribbean, which has no ISO country code.
constexpr std::array kLocaleLanguages{
    LocaleLanguage{"ja", "", 0x0411},   LocaleLanguage{"ja", "JP", 0x0411},
    LocaleLanguage{"en", "", 0x0409},   LocaleLanguage{"en", "US", 0x0409},
    LocaleLanguage{"en", "GB", 0x0809}, LocaleLanguage{"en", "AU", 0x0C09},
    LocaleLanguage{"en", "CA", 0x1009}, LocaleLanguage{"en", "NZ", 0x1409},
    LocaleLanguage{"en", "IE", 0x1809}, LocaleLanguage{"en", "ZA", 0x1C09},
    LocaleLanguage{"en", "JM", 0x2009}, LocaleLanguage{"en", "029", 0x2409},
    LocaleLanguage{"en", "BZ", 0x2809}, LocaleLanguage{"en", "TT", 0x2C09},
    LocaleLanguage{"en", "ZW", 0x3009}, LocaleLanguage{"en", "PH", 0x3409},
    LocaleLanguage{"de", "", 0x0407},   LocaleLanguage{"de", "DE", 0x0407},
    LocaleLanguage{"de", "CH", 0x0807}, LocaleLanguage{"de", "AT", 0x0C07},
    LocaleLanguage{"de", "LU", 0x1007}, LocaleLanguage{"de", "LI", 0x1407},
    LocaleLanguage{"fr", "", 0x040C},   LocaleLanguage{"fr", "FR", 0x040C},
    LocaleLanguage{"fr", "BE", 0x080C}, LocaleLanguage{"fr", "CA", 0x0C0C},
    LocaleLanguage{"fr", "CH", 0x100C}, LocaleLanguage{"fr", "LU", 0x140C},
    LocaleLanguage{"fr", "MC", 0x180C},
};

// Linear scan for the first row equal in both fields, or null; no pair appears twice.
const LocaleLanguage* FindLocaleLanguage(std::string_view language, std::string_view country) {
  for (const LocaleLanguage& entry : kLocaleLanguages) {
    if (entry.language == language && entry.country == country) return &entry;
  }
  return nullptr;
}

// Folds ASCII letters only, so the result does not depend on the process locale; digits such as
// those of "029" pass unchanged.
std::string CaseFolded(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

uint16_t LanguageIdFromLocaleName(std::string_view name) {
  // Cuts at the first '.' or '@': "de_AT.UTF-8@euro" becomes "de_AT"; with neither, npos keeps the
  // whole name.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return kLanguageIdEnglishUnitedStates;

  std::size_t underscore = name.find('_');
  std::string language = CaseFolded(name.substr(0, underscore), false);
  std::string country = underscore == std::string_view::npos
                            ? std::string()
                            : CaseFolded(name.substr(underscore + 1), true);

  // E.g. "EN_gb" folds to "en"/"GB" and matches 0x0809; "en_IN" has no row and falls to "en" with
  // 0x0409; "pt_BR" matches neither and gives 0x1000.
  if (const LocaleLanguage* exact = FindLocaleLanguage(language, country)) return exact->id;
  if (const LocaleLanguage* main = FindLocaleLanguage(language, "")) return main->id;
  return kLanguageIdCustomUnspecified;
}

uint16_t UserDefaultLanguageId() {
  // Earlier variables win; one that is unset or empty is skipped, so an empty LC_ALL does not hide
  // LANG.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value;
    if (GetEnvironmentValue(variable, &value) && !value.empty())
      return LanguageIdFromLocaleName(value);
  }
  return kLanguageIdEnglishUnitedStates;
}

}  // namespace Platform
