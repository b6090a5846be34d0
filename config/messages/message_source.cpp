/*
 * Turns the UTF-8 message source into a map of id to UTF-16 text, and lays that map out as the
 * unpacked binary block. ParseMessageSource splits the source into lines and hands each
 * non-comment line to ParseLine, which splits at the first tab, resolves escapes with Unescape,
 * converts with AppendUtf8 and refuses repeated ids. BuildMessageBlock writes the fixed header,
 * then one record per entry in the map's ascending id order through PutU16, then a zero size.
 */
#include "config/messages/message_source.h"

#include <charconv>
#include <limits>

namespace Config {
namespace {

// Only ten bytes are given; the last six are zero-initialised.
constexpr uint8_t kBlockHeader[16] = {'S', 'T', 'R', 'T', 0x00, 0x01, 0xFF, 0xFE, 0x20, 0x20};
constexpr size_t kRecordHeaderSize = 4;

// Number of continuation bytes after a lead byte; 0x80..0xC1 (continuations and the
// always-overlong C0, C1) and 0xF5 upward return 4 as the invalid marker.
size_t ContinuationCount(uint8_t lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead < 0xE0) return 1;
  if (lead >= 0xE0 && lead < 0xF0) return 2;
  if (lead >= 0xF0 && lead < 0xF5) return 3;
  return 4;  // not a lead byte
}

// Strict UTF-8 (no overlongs, surrogates or NUL): a build input must not be guessed at.
bool AppendUtf8(std::string_view text, std::u16string& out) {
  // Smallest value each sequence length may encode; anything below is overlong, and the one-byte
  // minimum of 1 refuses NUL.
  static constexpr char32_t kSmallest[] = {1, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t extra = ContinuationCount(lead);
    // text.size() - i <= extra means fewer than extra bytes follow the lead, so the sequence is
    // cut short.
    if (extra == 4 || text.size() - i <= extra) return false;
    // 0x3F >> extra keeps the payload bits of the lead: 5, 4 or 3 of them. For 0xE3, 0x3F >> 2 =
    // 0x0F gives 3.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Example: C0 AF would decode to 0x2F, below 0x80, so it is overlong.
    if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
      return false;
    }
    // Example U+1F600: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives high 0xD83D, and
    // 0x1F600 & 0x3FF = 0x200 gives low 0xDE00.
    if (value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
    i += extra + 1;
  }
  return true;
}

// Text between the quotes, escapes resolved.
bool Unescape(std::string_view quoted, std::string& out) {
  // Anything after the closing quote makes the last byte something other than a quote, so the line
  // is refused.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') return false;
    if (body[i] != '\\') {
      out.push_back(body[i]);
      continue;
    }
    // A backslash as the last body byte has nothing to escape, as when it stands just before the
    // closing quote.
    if (++i == body.size()) return false;
    switch (body[i]) {
      case 'r':
        out.push_back('\r');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        return false;
    }
  }
  return true;
}

bool ParseLine(std::string_view line, MessageTexts& texts, std::string& why) {
  const size_t tab = line.find('\t');
  // The comma operator stores the reason and returns false in one statement.
  if (tab == std::string_view::npos) return why = "expected an id, a tab and a quoted text", false;
  int id = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
  // tab == 0 refuses an empty id, and end != tab refuses trailing characters such as "12x". A
  // leading minus still parses; such ids are refused only by BuildMessageBlock.
  if (ec != std::errc() || end != line.data() + tab || tab == 0) return why = "bad id", false;
  std::string utf8;
  if (!Unescape(line.substr(tab + 1), utf8)) return why = "bad quoted text", false;
  std::u16string text;
  if (!AppendUtf8(utf8, text)) return why = "text is not valid UTF-8", false;
  // emplace reports false when the id is already in the map.
  if (!texts.emplace(id, std::move(text)).second) return why = "id given twice", false;
  return true;
}

// Low 16 bits, little-endian; higher bits are dropped, so callers check ranges first.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

bool ParseMessageSource(std::string_view source, MessageTexts& texts, std::string& error) {
  // Clearing up front means old contents never mix with the new texts.
  texts.clear();
  size_t lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const size_t eol = source.find('\n');
    std::string_view line = source.substr(0, eol);
    // A last line without '\n' is consumed whole.
    source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string why;
    if (!ParseLine(line, texts, why)) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      // On failure the map is emptied so no partial table is ever returned.
      texts.clear();
      return false;
    }
  }
  return true;
}

bool BuildMessageBlock(const MessageTexts& texts, std::vector<uint8_t>& block, std::string& error) {
  block.assign(kBlockHeader, kBlockHeader + sizeof kBlockHeader);
  for (const auto& [id, text] : texts) {
    // 4 header bytes, 2 per unit and 2 for the zero unit: 32764 units give 65534 and fit, 32765
    // give 65536 and are too long.
    const size_t size = kRecordHeaderSize + 2 * (text.size() + 1);
    if (id < 0 || id > std::numeric_limits<uint16_t>::max()) {
      error = "message id " + std::to_string(id) + " does not fit 16 bits";
      return false;
    }
    if (size > std::numeric_limits<uint16_t>::max()) {
      error = "message " + std::to_string(id) + " is too long";
      return false;
    }
    PutU16(block, static_cast<uint32_t>(size));
    PutU16(block, static_cast<uint32_t>(id));
    for (const char16_t unit : text) PutU16(block, unit);
    PutU16(block, 0);
  }
  // The zero size tells the loader's walk the records are over.
  PutU16(block, 0);
  return true;
}

}  // namespace Config
