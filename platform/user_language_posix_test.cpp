/*
 * Checks the POSIX locale mapping against a table of names and expected identifiers, then checks
 * which environment variable UserDefaultLanguageId reads by setting all three variables in each
 * case.
 */
#include "platform/user_language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/scoped_environment.h"

namespace Platform {
namespace {

TEST(UserLanguageTest, LocaleNamesMapToWindowsLanguageIdentifiers) {
  struct Case {
    const char* name;
    uint16_t id;
  };
  // Rows cover the English defaults, codeset and modifier stripping, every country of the table,
  // fallback to a language's main identifier (en_IN), and unknown languages giving 0x1000.
  const Case cases[] = {
      {"", 0x0409},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"ja", 0x0411},
      {"ja_JP", 0x0411},
      {"ja_JP.UTF-8", 0x0411},
      {"ja_JP.eucJP", 0x0411},
      {"en", 0x0409},
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0809},
      {"en_AU", 0x0C09},
      {"en_CA", 0x1009},
      {"en_NZ", 0x1409},
      {"en_IE", 0x1809},
      {"en_ZA", 0x1C09},
      {"en_JM", 0x2009},
      {"en_029", 0x2409},
      {"en_BZ", 0x2809},
      {"en_TT", 0x2C09},
      {"en_ZW", 0x3009},
      {"en_PH.UTF-8", 0x3409},
      {"en_IN", 0x0409},
      {"de", 0x0407},
      {"de_DE.UTF-8", 0x0407},
      {"de_CH", 0x0807},
      {"de_AT.UTF-8@euro", 0x0C07},
      {"de_LU", 0x1007},
      {"de_LI", 0x1407},
      {"de_AT@euro", 0x0C07},
      {"fr", 0x040C},
      {"fr_FR", 0x040C},
      {"fr_BE", 0x080C},
      {"fr_CA.UTF-8", 0x0C0C},
      {"fr_CH", 0x100C},
      {"fr_LU", 0x140C},
      {"fr_MC", 0x180C},
      {"pt_BR", 0x1000},
      {"zh_CN.UTF-8", 0x1000},
      {"eo", 0x1000},
      {"garbage", 0x1000},
      {"EN_gb", 0x0809},  // case is not significant
  };
  for (const Case& c : cases) {
    // The streamed name identifies the failing row, since one loop runs every case.
    EXPECT_EQ(LanguageIdFromLocaleName(c.name), c.id) << '"' << c.name << '"';
  }
}

TEST(UserLanguageTest, FirstNonEmptyVariableWins) {
  using V = std::optional<std::string>;
  struct Case {
    V lcAll, lcMessages, lang;
    uint16_t id;
  };
  // nullopt leaves a variable unset, while "" sets it empty, which the code skips, so the fifth
  // row reaches LANG's en_GB and the last falls back to 0x0409.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 0x0409},
      {std::nullopt, std::nullopt, "fr_CA.UTF-8", 0x0C0C},
      {std::nullopt, "de_AT", "fr_CA.UTF-8", 0x0C07},
      {"ja_JP.UTF-8", "de_AT", "fr_CA.UTF-8", 0x0411},
      {"", "", "en_GB", 0x0809},
      {"", "", "", 0x0409},
  };
  for (const Case& c : cases) {
    // Declared inside the loop body, so each object's scope is a single case.
    ScopedEnvironment lcAll("LC_ALL", c.lcAll);
    ScopedEnvironment lcMessages("LC_MESSAGES", c.lcMessages);
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(UserDefaultLanguageId(), c.id)
        << c.lcAll.value_or("-") << ' ' << c.lcMessages.value_or("-") << ' '
        << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace Platform
