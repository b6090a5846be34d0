/*
 * Table-driven tests of placeholder substitution and the character limit, of percentage labels
 * checked against snprintf, and of bar positions, including negative, infinite and NaN
 * percentages.
 */
#include "app/dialog_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace App {
namespace {

using Dorn::Misc::Utf8String;

TEST(FormatTextTest, ReplacesPlaceholdersInOrder) {
  struct Case {
    const char* format;
    std::vector<const char*> arguments;
    size_t buffer;
    const char* expected;
  };
  const Case cases[] = {
      {"Checking update file %s...", {"v2"}, 1024, "Checking update file v2..."},
      {"at least %s on the %s drive", {"1.50GB", "D"}, 2048, "at least 1.50GB on the D drive"},
      {"100%% of %s", {"x"}, 1024, "100% of x"},
      {"%s and %s", {"one"}, 1024, "one and "},
      {"no placeholder", {"unused"}, 1024, "no placeholder"},
      {"name %s", {"%d%s%n"}, 1024, "name %d%s%n"},  // arguments are never formats
      {"trailing %", {}, 1024, "trailing %"},
      {"%s", {"abcdef"}, 4, "abc"},
      {"%s", {"\xC3\xBC\xC3\xBC\xC3\xBC"}, 3, "\xC3\xBC\xC3\xBC"},  // cut by characters
  };
  for (const Case& c : cases) {
    // Three slots, but the switch passes at most two arguments; a case with more would drop the
    // rest.
    Utf8String args[3];
    for (size_t i = 0; i < c.arguments.size(); ++i) args[i] = c.arguments[i];
    Utf8String text;
    switch (c.arguments.size()) {
      case 0:
        // The third case leaves its second "%s" with no argument, and the sixth shows that
        // "%d%s%n" inside an argument is copied literally.
        text = FormatText(c.format, {}, c.buffer);
        break;
      case 1:
        text = FormatText(c.format, {args[0]}, c.buffer);
        break;
      default:
        text = FormatText(c.format, {args[0], args[1]}, c.buffer);
        break;
    }
    EXPECT_STREQ(c.expected, text.GetData()) << c.format;
  }
}

TEST(PercentLabelTest, OneDecimalWithLeadingSpace) {
  struct Case {
    float percent;
    const char* label;
  };
  const Case cases[] = {
      {45.67f, " 45.7 %"}, {100.0f, " 100.0 %"}, {0.0f, " 0.0 %"},
      {5.0f, " 5.0 %"},    {99.94f, " 99.9 %"},  {12.25f, " 12.2 %"},
  };
  for (const Case& c : cases) {
    // printf itself, an independent judge, fixes the expected rounding.
    char reference[20];
    // If a label in the table ever disagreed with printf's own rounding, this first check would
    // fail rather than PercentLabel's.
    snprintf(reference, sizeof reference, "% 3.1f %%", static_cast<double>(c.percent));
    EXPECT_STREQ(reference, c.label) << c.percent;
    EXPECT_STREQ(c.label, PercentLabel(c.percent).GetData()) << c.percent;
  }
}

TEST(BarPositionTest, TruncatesIntoTheBarRange) {
  struct Case {
    float percent;
    int position;
  };
  const Case cases[] = {
      {45.67f, 456},      {100.0f, 1000},
      {0.0f, 0},          {0.09f, 0},
      {99.99f, 999},      {-3.0f, 0},
      {250.0f, 1000},     {std::numeric_limits<float>::infinity(), 1000},
      {std::nanf(""), 0},
  };
  // 0.09 gives 0.9, truncated to 0; 99.99 gives 999.9, truncated to 999; 250 and infinity are
  // capped at 1000.
  for (const Case& c : cases) EXPECT_EQ(c.position, BarPosition(c.percent)) << c.percent;
}

}  // namespace
}  // namespace App
