/*
 * Implements the byte-level UTF-8 steps used by Utf8String: sizing a character from its lead byte,
 * encoding one code point and decoding one character.
 */
#include "foundation/misc/utf8_codec.h"

namespace Dorn::Misc::Utf8 {

uint32_t CharBytes(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 1;
}

uint32_t EncodeUtf8(uint32_t v, char* out) {
  static constexpr uint32_t kLimits[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000};
  static constexpr uint8_t kLeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  uint32_t bytes = 0;
  while (bytes < 6 && v >= kLimits[bytes]) ++bytes;
  if (bytes == 6) return 0;
  ++bytes;
  if (out != nullptr) {
    // Continuation bytes are filled from the last one backwards, six bits each. For 0xE9, out[1]
    // becomes 0xA9 and the 3 that is left ends up in the lead byte 0xC3.
    for (uint32_t i = bytes - 1; i > 0; --i, v >>= 6) out[i] = static_cast<char>(0x80 | (v & 0x3F));
    out[0] = static_cast<char>(kLeadMarks[bytes - 1] | v);
  }
  return bytes;
}

uint32_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& consumed) {
  const uint8_t a = p[0];
  uint32_t length;
  uint32_t value;
  if (a < 0x80) {
    consumed = 1;
    return a;
  } else if ((a & 0xE0) == 0xC0) {
    length = 2, value = a & 0x1F;
  } else if ((a & 0xF0) == 0xE0) {
    length = 3, value = a & 0x0F;
  } else if ((a & 0xF8) == 0xF0) {
    length = 4, value = a & 0x07;
  } else if ((a & 0xFC) == 0xF8) {
    length = 5, value = a & 0x03;
  } else if ((a & 0xFE) == 0xFC) {
    length = 6, value = a & 0x01;
  } else {
    // A continuation byte or 0xFE/0xFF in lead position consumes one byte and decodes as 0.
    consumed = 1;
    return 0;
  }
  for (uint32_t i = 1; i < length; ++i) {
    if (p + i >= end || p[i] == 0) {
      consumed = i;
      return 0;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  consumed = length;
  return value;
}

}  // namespace Dorn::Misc::Utf8
