#pragma once
// The UTF-8 and UTF-16 codecs behind Utf8String, as lenient as the strings
// it holds: UTF-8 with the old 5- and 6-byte forms, decoded without checking
// the continuation bytes; what has no UTF-16 form becomes '*' or is dropped.

#include <cstddef>
#include <cstdint>

namespace Dorn::Misc::Utf8 {

// Bytes in a character, judged by its first byte alone; a stray continuation
// byte counts as the start of a two-byte character.
uint32_t CharBytes(uint8_t lead);

// Encodes v into `out` (when given) and returns the byte count; values with
// the top bit set have no encoding.
uint32_t EncodeUtf8(uint32_t v, char* out);

// Decodes the character at p (p < end, *p != 0). The following bytes are not
// checked, but a zero byte or the end cuts the character short: it then
// decodes as 0 (undecodable) and the zero is left for the caller.
uint32_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& consumed);

// Calls emit(units, count) with the UTF-16 form of each character up to the
// first zero byte; emit returns false to stop.
template <typename Emit>
void ForEachUtf16(const char* data, size_t byteCount, Emit emit) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  const uint8_t* end = p + byteCount;
  while (p < end && *p != 0) {
    uint32_t consumed;
    const uint32_t v = DecodeUtf8(p, end, consumed);
    p += consumed;
    char16_t units[2];
    int count = 0;
    if (v == 0) {
      units[count++] = u'*';
    } else if (v < 0xD800 || (v >= 0xE000 && v <= 0xFFFF)) {
      units[count++] = static_cast<char16_t>(v);
    } else if (v >= 0x10000 && v <= 0x10FFFF) {
      units[count++] = static_cast<char16_t>(0xD800 | ((v - 0x10000) >> 10));
      units[count++] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
    }
    if (count != 0 && !emit(units, count)) return;
  }
}

// Calls f(value) for each code point of UTF-16 units up to the first zero
// unit. A high surrogate without its low partner is dropped with the unit
// after it; any other unit stands for itself.
template <typename Unit, typename F>
void ForEachUtf16CodePoint(const Unit* units, size_t count, F f) {
  auto at = [units](size_t i) { return static_cast<uint32_t>(units[i]); };
  size_t i = 0;
  while (i < count && at(i) != 0) {
    const uint32_t u = at(i);
    if (u < 0xD800 || u > 0xDBFF) {
      f(u);
      ++i;
      continue;
    }
    if (i + 1 >= count || at(i + 1) == 0) return;
    const uint32_t w = at(i + 1);
    if (w >= 0xDC00 && w <= 0xDFFF) f(0x10000 + ((u & 0x3FF) << 10) + (w & 0x3FF));
    i += 2;
  }
}

}  // namespace Dorn::Misc::Utf8
