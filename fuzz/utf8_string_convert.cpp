// Utf8String: any bytes, UTF-16 units or code points convert without fault, and
// what the conversions promise holds: UTF-16 out is well formed and survives a
// trip through UTF-8; well-formed UTF-16 and code points convert losslessly;
// character-indexed edits and searches agree with the bytes they work on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/misc/utf8_string.h"
#include "fuzz/fuzz_check.h"

namespace {

using Dorn::Misc::Utf8String;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsWellFormed(const std::u16string& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsLow(units[i])) return false;
    if (IsHigh(units[i]) && (i + 1 == units.size() || !IsLow(units[++i]))) return false;
  }
  return true;
}

// UTF-16 of code points that are all scalar values; false when one is not.
bool ScalarsToUtf16(const std::u32string& points, std::u16string& units) {
  for (const char32_t v : points) {
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    if (v < 0x10000) {
      units.push_back(static_cast<char16_t>(v));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 | ((v - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    }
  }
  return true;
}

template <typename Unit>
std::basic_string<Unit> UpToZero(const uint8_t* data, size_t size) {
  std::basic_string<Unit> units;
  for (size_t i = 0; i + sizeof(Unit) <= size; i += sizeof(Unit)) {
    Unit u;
    std::memcpy(&u, data + i, sizeof(Unit));
    if (u == 0) break;
    units.push_back(u);
  }
  return units;
}

std::u16string Wide(const Utf8String& s) {
  std::u16string out;
  return s.ToWide(out);
}

void CheckUtf8Out(const Utf8String& s) {
  const std::u16string wide = Wide(s);
  FUZZ_CHECK(IsWellFormed(wide));
  std::wstring wideChars;
  s.ToWide(wideChars);
  FUZZ_CHECK(std::u16string(wideChars.begin(), wideChars.end()) == wide);
  const Utf8String back(wide);
  FUZZ_CHECK(Wide(back) == wide);
  std::string narrow;
  FUZZ_CHECK(Utf8String(s.ToAnsi(narrow)) == back);
  Utf8String fromNarrow;
  fromNarrow.FromAnsi(narrow.c_str());
  if (wide.size() < Utf8String::kAnsiBufferUnits) FUZZ_CHECK(fromNarrow == back);
  FUZZ_CHECK(Wide(fromNarrow).size() < Utf8String::kAnsiBufferUnits);
}

void CheckUtf16In(const std::u16string& units) {
  const Utf8String s(units);
  FUZZ_CHECK(Utf8String(units.c_str()) == s);
  if (IsWellFormed(units)) FUZZ_CHECK(Wide(s) == units);
}

void CheckCodePointsIn(const std::u32string& points) {
  const Utf8String s(points);
  FUZZ_CHECK(s.GetByteLength() <= 6 * points.size());
  std::u16string units;
  if (ScalarsToUtf16(points, units)) {
    FUZZ_CHECK(Utf8String(units) == s);
    FUZZ_CHECK(Wide(s) == units);
    FUZZ_CHECK(Utf8String(std::wstring(points.begin(), points.end())) == s);
  }
}

// Edits at a character index keep the bytes around it; an ASCII insertion
// before the last character can be erased again by its character count.
void CheckEdits(const Utf8String& s, int at) {
  const int length = s.GetLength();
  FUZZ_CHECK(length >= 0 && static_cast<uint32_t>(length) <= s.GetByteLength());
  const Utf8String head = s.Substring(0, at);
  const Utf8String tail = s.Substring(at);
  FUZZ_CHECK(head + tail == s);
  Utf8String edited(s);
  const Utf8String ascii("<ins>");
  edited.Insert(at, ascii);
  FUZZ_CHECK(edited == head + ascii + tail);
  if (at < length) {
    edited.Erase(at, ascii.GetLength());
    FUZZ_CHECK(edited == s);
  }
  Utf8String lower(s);
  lower.ToLower();
  FUZZ_CHECK(lower.GetByteLength() == s.GetByteLength());
  Utf8String lowerAgain(lower);
  lowerAgain.ToLower();
  FUZZ_CHECK(lowerAgain == lower);
}

// A piece cut at character boundaries is found where it was cut, or earlier.
void CheckSearches(const Utf8String& s, int at, int count) {
  const Utf8String piece = s.Substring(at, count);
  if (piece.IsEmpty()) return;
  const int found = s.Find(piece);
  FUZZ_CHECK(found >= 0 && found <= at);
  FUZZ_CHECK(s.Find(piece, found) == found);
  FUZZ_CHECK(s.ReverseFind(piece) >= at);
  const int length = s.GetLength();
  for (const int index : {s.FindFirstOf(piece, at), s.FindLastOf(piece), s.FindFirstNotOf(piece),
                          s.FindLastNotOf(piece, at)}) {
    FUZZ_CHECK(index >= -1 && index < length);
  }
  FUZZ_CHECK(s.FindFirstOf(piece, at) == at);
}

void CheckCompare(const Utf8String& a, const Utf8String& b) {
  const int ab = a.Compare(b);
  const int ba = b.Compare(a);
  FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  // Without zero bytes inside, equal order means equal strings.
  if (std::strlen(a.GetData()) == a.GetByteLength() &&
      std::strlen(b.GetData()) == b.GetByteLength()) {
    FUZZ_CHECK((ab == 0) == (a == b));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Utf8String bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  FUZZ_CHECK(bytes.GetByteLength() == size && std::memcmp(bytes.GetData(), data, size) == 0);
  CheckUtf8Out(bytes);
  CheckUtf16In(UpToZero<char16_t>(data, size));
  CheckCodePointsIn(UpToZero<char32_t>(data, size));

  const int length = bytes.GetLength();
  const int at = size == 0 ? 0 : data[0] % (length + 1);
  const int count = size < 2 ? -1 : data[1] % (length + 1);
  CheckEdits(bytes, at);
  CheckSearches(bytes, at, count);
  const Utf8String text(bytes.GetData());  // up to the first zero byte
  CheckCompare(text.Substring(0, at), text.Substring(at));
  CheckCompare(text, bytes);
  return 0;
}
