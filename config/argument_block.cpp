#include "config/argument_block.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "foundation/crypt/base64_url.h"
#include "foundation/crypt/blowfish.h"
#include "platform/clock.h"

namespace Config {
namespace {

std::string Escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') escaped.push_back(' ');
    escaped.push_back(c);
  }
  return escaped;
}

// The key never changes, and its schedule costs some five hundred block
// encryptions: made once, then shared (Encrypt and Decrypt leave it as it is).
const Dorn::Crypt::Blowfish& KeyedCipher() {
  static const Dorn::Crypt::Blowfish cipher = [] {
    Dorn::Crypt::Blowfish keyed;
    keyed.Init(ArgumentBlock::kCipherKey.data(), ArgumentBlock::kCipherKey.size());
    return keyed;
  }();
  return cipher;
}

// Unsigned decimal; anything but digits reads as 0. Values past 32 bits saturate,
// so they stay later than any tick count.
uint64_t ReadStamp(const std::string& text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'),
                               std::numeric_limits<uint32_t>::max() + uint64_t{1});
  }
  return value;
}

}  // namespace

void ArgumentBlock::Set(std::string_view key, std::string_view value) {
  SetRaw(Escape(key), Escape(value));
}

void ArgumentBlock::SetRaw(std::string_view key, std::string_view value) {
  if (value.empty()) {
    entries_.erase(std::string(key));
  } else {
    entries_.insert_or_assign(std::string(key), std::string(value));
  }
}

void ArgumentBlock::SetTokenPairs(const std::vector<Dorn::Misc::Utf8String>& tokens) {
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    Set(tokens[i].ToStdString(), tokens[i + 1].ToStdString());
  }
}

const std::string& ArgumentBlock::Get(std::string_view key) const {
  static const std::string kEmpty;
  const auto found = entries_.find(Escape(key));
  return found == entries_.end() ? kEmpty : found->second;
}

const std::string& ArgumentBlock::Serialize() {
  entries_.insert_or_assign(std::string(kStampKey),
                            std::to_string(static_cast<unsigned long long>(Platform::TickCount())));
  text_.clear();
  std::string plain;
  for (const auto& [key, value] : entries_) {
    if (!plain.empty()) plain += " /";
    plain += key;
    plain += " =";
    plain += value;
  }
  if (!plain.empty()) {
    // The payload carries the terminating NUL: a plain text of 7 (mod 8) bytes
    // is then enciphered whole.
    std::vector<uint8_t> payload(plain.size() + 1);
    KeyedCipher().Encrypt(plain.c_str(), payload.data(), payload.size());
    text_ = std::string(kTag) + Dorn::Crypt::Base64Url::Encode(payload);
  }
  text_ += kTerminator;
  return text_;
}

bool ArgumentBlock::Parse(std::string_view text) {
  entries_.clear();
  text_ = text;
  if (text.size() <= kTag.size()) return false;
  const size_t tag = text.find(kTag);
  if (tag == std::string_view::npos) return false;
  const size_t body = tag + kTag.size();
  // The terminator is looked for after the tag only: one in a path before the
  // tag must not pull the terminator of the block into its body.
  const size_t end = std::min(text.find(kTerminator, body), text.size());
  std::vector<uint8_t> payload =
      Dorn::Crypt::Base64Url::DecodeBytes(text.data() + body, end - body);
  KeyedCipher().Decrypt(payload.data(), payload.data(), payload.size());
  std::string_view plain(reinterpret_cast<const char*>(payload.data()), payload.size());
  ScanPlainText(plain.substr(0, plain.find('\0')));
  return true;
}

void ArgumentBlock::ScanPlainText(std::string_view plain) {
  std::string key;
  std::string value;
  bool inValue = false;
  auto commit = [&] {
    SetRaw(key, value);
    key.clear();
    value.clear();
  };
  for (size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (c != ' ') {
      (inValue ? value : key).push_back(c);
      continue;
    }
    if (i + 1 == plain.size()) {
      commit();
      return;
    }
    const char next = plain[++i];
    if (next == 'T') {
      key += kStampKey;
    } else if (next == '=') {
      inValue = true;
    } else if (next == '/') {
      commit();
      inValue = false;
    } else if (inValue) {
      value.push_back(next);  // an escaped space becomes one space
    } else {
      key.push_back(' ');  // keys keep their escaped form
      key.push_back(next);
    }
  }
  if (!key.empty() && !value.empty()) commit();
}

bool ArgumentBlock::IsFresh() const { return IsFreshAt(Platform::TickCount()); }

bool ArgumentBlock::IsFreshAt(uint32_t now) const {
  if (override_) return true;
  const auto found = entries_.find(std::string(kStampKey));
  if (found == entries_.end() || found->second.empty()) return false;
  const uint64_t stamp = ReadStamp(found->second);
  return stamp != 0 && stamp <= now && now - stamp <= kFreshWindowMs;
}

void ArgumentBlock::SplitTokens(const Dorn::Misc::Utf8String& text,
                                const Dorn::Misc::Utf8String& delimiters,
                                std::vector<Dorn::Misc::Utf8String>& tokens) {
  // On the bytes, in one pass: the delimiters are single-byte characters,
  // which never occur inside a longer UTF-8 sequence. Character indexes would
  // cost a walk from the start at every step.
  const std::string_view bytes(text.GetData(), text.GetByteLength());
  const std::string_view set(delimiters.GetData(), delimiters.GetByteLength());
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = bytes.find_first_not_of(set, i);
    if (start == std::string_view::npos) return;
    const size_t end =
        start > 0 ? bytes.find(bytes[start - 1], start) : bytes.find_first_of(set, start);
    const size_t stop = end == std::string_view::npos ? bytes.size() : end;
    tokens.emplace_back(bytes.data() + start, static_cast<int>(stop - start));
    i = stop + 1;
  }
}

}  // namespace Config
