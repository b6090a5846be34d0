#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/argument_block.h"
#include "foundation/crypt/base64_url.h"
#include "foundation/crypt/blowfish.h"

namespace Config::Testing {

// A block around a hand-written plain text, built straight from the codecs the way
// another writer of the format would.
inline std::string BlockFromPlainText(std::string_view plain) {
  std::vector<uint8_t> payload(plain.begin(), plain.end());
  payload.push_back(0);
  Dorn::Crypt::Blowfish cipher;
  cipher.Init(ArgumentBlock::kCipherKey.data(), ArgumentBlock::kCipherKey.size());
  cipher.Encrypt(payload.data(), payload.data(), payload.size());
  return std::string(ArgumentBlock::kTag) + Dorn::Crypt::Base64Url::Encode(payload) +
         std::string(ArgumentBlock::kTerminator);
}

// The enciphered payload of a block made by Serialize (tag and terminator removed).
inline std::vector<uint8_t> EncipheredPayload(const std::string& block) {
  const size_t tag = ArgumentBlock::kTag.size();
  const size_t body = block.size() - tag - ArgumentBlock::kTerminator.size();
  return Dorn::Crypt::Base64Url::DecodeBytes(block.substr(tag, body));
}

}  // namespace Config::Testing
