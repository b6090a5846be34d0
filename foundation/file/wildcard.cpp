#include "foundation/file/wildcard.h"

namespace Dorn::File {

// Greedy scan that remembers the last '*' and lets it swallow one more byte
// on a mismatch: linear in practice, never exponential.
bool MatchWildcard(const char* pattern, const char* text) {
  const char* afterStar = nullptr;
  const char* starText = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      afterStar = ++pattern;
      starText = text;
    } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (afterStar != nullptr) {
      pattern = afterStar;
      text = ++starText;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace Dorn::File
