// Base64Url: decoding arbitrary text never fails and agrees across its overloads;
// what it yields, and arbitrary bytes, survive an encode/decode round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/crypt/base64_url.h"
#include "foundation/misc/utf8_string.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace B64 = Dorn::Crypt::Base64Url;

// Only the URL-safe alphabet counts as data: letters, digits, '-' and '_'.
bool IsEncodedChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Encode writes whole 4-character groups: data characters, then "=" padding only.
void CheckEncoding(const std::string& encoded, size_t byteCount) {
  // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  FUZZ_CHECK(encoded.size() == (byteCount + 2) / 3 * 4);
  // Padding fills the last group: 4 bytes leave 1 over, so (3 - 1) % 3 = 2 '=' signs, and a
  // multiple of three gets none.
  const size_t padding = (3 - byteCount % 3) % 3;
  for (size_t i = 0; i < encoded.size(); ++i) {
    FUZZ_CHECK(i < encoded.size() - padding ? IsEncodedChar(encoded[i]) : encoded[i] == '=');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string asString(text, size);
  const std::vector<uint8_t> asBytes(data, data + size);

  const std::string decoded = B64::Decode(text, size);
  // Four characters carry at most three bytes, so 8 characters of any content decode to at most 6
  // bytes.
  FUZZ_CHECK(decoded.size() <= size * 3 / 4);
  FUZZ_CHECK(B64::Decode(asString) == decoded);
  FUZZ_CHECK(B64::Decode(asBytes) == decoded);
  const std::vector<uint8_t> decodedBytes = B64::DecodeBytes(text, size);
  FUZZ_CHECK(std::string(decodedBytes.begin(), decodedBytes.end()) == decoded);
  FUZZ_CHECK(B64::Decode(Dorn::Misc::Utf8String(text, static_cast<int>(size))) == decoded);

  // What decoding yields, even from junk, must encode to well-formed text and decode back
  // unchanged.
  const std::string reencoded = B64::Encode(decoded);
  CheckEncoding(reencoded, decoded.size());
  FUZZ_CHECK(B64::Decode(reencoded) == decoded);

  // Arbitrary bytes go the other way, and every encode overload must produce the same text.
  const std::string encoded = B64::Encode(data, size);
  CheckEncoding(encoded, size);
  FUZZ_CHECK(B64::DecodeBytes(encoded) == asBytes);
  FUZZ_CHECK(B64::Encode(asBytes) == encoded && B64::Encode(asString) == encoded);
  return 0;
}
