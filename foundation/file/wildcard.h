#pragma once

// Bytewise, case-sensitive wildcard match of a whole text: '*' matches any
// run of bytes (also none), '?' exactly one byte, every other byte itself.
// An empty pattern matches only the empty text.
namespace Dorn::File {

bool MatchWildcard(const char* pattern, const char* text);

}  // namespace Dorn::File
