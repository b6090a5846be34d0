#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Dorn::Misc {
class Utf8String;
}

// Base64 with the URL- and filename-safe alphabet and "=" padding. Decoding
// also accepts the standard alphabet and never fails: it stops at the first
// "=" or character outside the alphabet and returns what it decoded so far.
namespace Dorn::Crypt::Base64Url {

std::string Encode(const void* data, size_t length);
std::string Encode(const std::vector<uint8_t>& data);
std::string Encode(const std::string& data);
std::string Encode(const Misc::Utf8String& data);

std::string Decode(const char* text, size_t length);
std::string Decode(const std::string& text);
std::string Decode(const std::vector<uint8_t>& text);
std::string Decode(const Misc::Utf8String& text);

std::vector<uint8_t> DecodeBytes(const char* text, size_t length);
std::vector<uint8_t> DecodeBytes(const std::string& text);
std::vector<uint8_t> DecodeBytes(const std::vector<uint8_t>& text);
std::vector<uint8_t> DecodeBytes(const Misc::Utf8String& text);

}  // namespace Dorn::Crypt::Base64Url
