/*
 * Encodes bytes as Base64 text in the URL-safe alphabet with "=" padding, and decodes such text
 * back into a std::string or a byte vector. Every Encode overload leads to the pointer-and-length
 * version, which turns each 3-byte group into four characters. Every Decode and DecodeBytes
 * overload leads to DecodeTo, which maps characters through ValueOf, collects them four at a time
 * and unpacks each group with AppendGroup. Decoding keeps no state between calls and flushes any
 * partial group when it ends.
 */
#include "foundation/crypt/base64_url.h"

#include "foundation/misc/utf8_string.h"

namespace Dorn::Crypt::Base64Url {
namespace {

// The index into this string is the 6-bit value, so positions 62 and 63 are "-" and "_".
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';

// Value of a character, or -1 for one that ends the text (padding too).
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // "+" shares 62 with "-", and "/" shares 63 with "_", so text in either alphabet decodes the
  // same.
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Appends the bytes of a group of 2 to 4 character values (1 to 3 bytes).
template <typename Output>
void AppendGroup(const int (&c)[4], size_t count, Output& out) {
  using Byte = typename Output::value_type;
  // Two characters carry 12 bits, and the top 8 form the first byte. For "Zm", the values 25 and
  // 38 give 25<<2 | 38>>4 = 100 | 2 = 102, which is "f". A count of 0 or 1 appends nothing.
  if (count >= 2) out.push_back(Byte(uint8_t(c[0] << 2 | c[1] >> 4)));
  if (count >= 3) out.push_back(Byte(uint8_t((c[1] & 15) << 4 | c[2] >> 2)));
  if (count >= 4) out.push_back(Byte(uint8_t((c[2] & 3) << 6 | c[3])));
}

// Output needs value_type and push_back; std::string and std::vector<uint8_t> are the two uses.
template <typename Output>
Output DecodeTo(const char* text, size_t length) {
  Output out;
  // A null text gives an empty result, whatever length says.
  if (!text) return out;
  int group[4] = {};
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) {
    const int value = ValueOf(text[i]);  // "=" included
    // Decoding ends at the first rejected character, and any valid text after it is ignored.
    if (value < 0) break;
    group[count++] = value;
    if (count == 4) {
      AppendGroup(group, 4, out);
      count = 0;
    }
  }
  // Flushes the 0 to 3 leftover characters. A lone character holds only 6 bits, so it adds no
  // byte.
  AppendGroup(group, count, out);
  return out;
}

// Lets a byte vector feed the char-based decoder, reading each element as one character.
const char* AsChars(const std::vector<uint8_t>& text) {
  return reinterpret_cast<const char*>(text.data());
}

}  // namespace

std::string Encode(const void* data, size_t length) {
  std::string out;
  // Null data gives an empty string even when length is nonzero.
  if (!data) return out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Four characters per started 3-byte group, so 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const size_t count = length - i < 3 ? length - i : 3;
    const uint8_t b0 = bytes[i];
    // Missing bytes of a short last group read as zero, so the shifts below never touch unread
    // memory.
    const uint8_t b1 = count > 1 ? bytes[i + 1] : 0;
    const uint8_t b2 = count > 2 ? bytes[i + 2] : 0;
    // For the single byte 0x66 ("f"), b0>>2 = 25 gives "Z" and (b0&3)<<4 = 32 gives "g". The last
    // two entries are built but not appended.
    const char chars[4] = {kAlphabet[b0 >> 2], kAlphabet[(b0 & 3) << 4 | b1 >> 4],
                           kAlphabet[(b1 & 15) << 2 | b2 >> 6], kAlphabet[b2 & 63]};
    // A short last group keeps one character more than its byte count.
    out.append(chars, count + 1);
    // Pads the group back to four characters, so the output length is always a multiple of four.
    out.append(3 - count, kPad);
  }
  return out;
}

std::string Encode(const std::vector<uint8_t>& data) { return Encode(data.data(), data.size()); }
std::string Encode(const std::string& data) { return Encode(data.data(), data.size()); }
// Encodes the bytes that GetData and GetByteLength report.
std::string Encode(const Misc::Utf8String& data) {
  return Encode(data.GetData(), data.GetByteLength());
}

std::string Decode(const char* text, size_t length) { return DecodeTo<std::string>(text, length); }
std::string Decode(const std::string& text) { return Decode(text.data(), text.size()); }
std::string Decode(const std::vector<uint8_t>& text) { return Decode(AsChars(text), text.size()); }
std::string Decode(const Misc::Utf8String& text) {
  return Decode(text.GetData(), text.GetByteLength());
}

std::vector<uint8_t> DecodeBytes(const char* text, size_t length) {
  return DecodeTo<std::vector<uint8_t>>(text, length);
}
std::vector<uint8_t> DecodeBytes(const std::string& text) {
  return DecodeBytes(text.data(), text.size());
}
std::vector<uint8_t> DecodeBytes(const std::vector<uint8_t>& text) {
  return DecodeBytes(AsChars(text), text.size());
}
std::vector<uint8_t> DecodeBytes(const Misc::Utf8String& text) {
  return DecodeBytes(text.GetData(), text.GetByteLength());
}

}  // namespace Dorn::Crypt::Base64Url
