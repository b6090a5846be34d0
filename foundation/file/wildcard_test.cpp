#include "foundation/file/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace Dorn::File {
namespace {

struct WildcardCase {
  const char* pattern;
  const char* text;
  bool matches;
};

const WildcardCase kCases[] = {
    {"*.txt", "/games/halcyon/patch/list.txt", true},
    {"*.txt", "/games/halcyon/patch/list.txt.bak", false},
    {"*.txt", ".txt", true},
    {"*.TXT", "/a/list.txt", false},  // case matters
    {"*", "", true},
    {"*", "anything", true},
    {"**", "x", true},
    {"", "", true},
    {"", "a", false},
    {"?", "", false},  // '?' needs a byte
    {"?", "a", true},
    {"a?", "a", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*/data/*.pak", "/x/data/y.pak", true},
    {"*/data/*.pak", "/x/data/y.pak2", false},
    {"*a*b*c", "xxaxxbxxbxxc", true},
    {"*a*b*c", "xxaxxcxxbxx", false},
    {"abc", "abc", true},
    {"abc", "abcd", false},
    {"abcd", "abc", false},
    {"*?", "", false},
    {"*?", "z", true},
    // Bytewise: one '?' is one byte of a multi-byte character.
    {"?", "é", false},
    {"??", "é", true},
};

TEST(WildcardTest, MatchesWholeTexts) {
  for (const WildcardCase& c : kCases) {
    EXPECT_EQ(c.matches, MatchWildcard(c.pattern, c.text))
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

TEST(WildcardTest, ManyStarsOverALongText) {
  // A run of stars that must keep sliding; a naive recursive matcher would
  // never finish this one.
  std::string text(2000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(MatchWildcard(pattern.c_str(), text.c_str()));
  EXPECT_TRUE(MatchWildcard((pattern.substr(0, pattern.size() - 1)).c_str(), text.c_str()));
}

}  // namespace
}  // namespace Dorn::File
