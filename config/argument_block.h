#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/misc/utf8_string.h"

namespace Config {

// The command-line key/value block exchanged with the launcher and the follow-on
// module: "dorn0001", URL-safe Base64 of the Blowfish-enciphered plain text, "////".
// Plain text: entries "key =value" joined by " /", spaces inside keys and values
// doubled, and a stamp entry " T" holding the writer's tick count.
class ArgumentBlock {
 public:
  using Entries = std::map<std::string, std::string>;  // keys in unsigned byte order

  static constexpr std::string_view kCipherKey = "/r3t7kw2pn.q";
  static constexpr std::string_view kTag = "dorn0001";
  static constexpr std::string_view kTerminator = "////";
  static constexpr std::string_view kStampKey = " T";
  static constexpr uint32_t kFreshWindowMs = 20000;

  // Escapes key and value (spaces doubled), then SetRaw.
  void Set(std::string_view key, std::string_view value);
  // Stores value under key as given; an empty value removes the key.
  void SetRaw(std::string_view key, std::string_view value);
  // Set for tokens 0/1, 2/3, ...; a trailing odd token is ignored.
  void SetTokenPairs(const std::vector<Dorn::Misc::Utf8String>& tokens);
  // The value stored under the escaped key, or an empty string.
  const std::string& Get(std::string_view key) const;

  // Stamps the block with the current tick count and returns the block text.
  const std::string& Serialize();
  // Replaces the entries by those of the block found in text (anything before
  // the tag is ignored). False only when text is 8 bytes or shorter or holds no
  // tag; a damaged body yields true with whatever entries could be read.
  bool Parse(std::string_view text);

  // True when the stamp is at most 20000 ms old (or the override is set).
  bool IsFresh() const;
  // The same test against a given tick count.
  bool IsFreshAt(uint32_t now) const;
  // Makes IsFresh true whatever the stamp, for receivers that do not care.
  void SetFreshOverride(bool on) { override_ = on; }

  const Entries& GetEntries() const { return entries_; }

  // Quote-aware splitter: a token that follows a delimiter runs to the next
  // occurrence of that same delimiter, so with the set {'"', ' '} a quoted
  // phrase is one token without its quotes. The delimiters are single-byte
  // characters; the split takes time linear in the text's length.
  static void SplitTokens(const Dorn::Misc::Utf8String& text,
                          const Dorn::Misc::Utf8String& delimiters,
                          std::vector<Dorn::Misc::Utf8String>& tokens);

 private:
  void ScanPlainText(std::string_view plain);

  bool override_ = false;
  Entries entries_;
  std::string text_;
};

}  // namespace Config
