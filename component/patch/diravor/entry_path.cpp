#include "component/patch/diravor/entry_path.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Component::Patch::DiRavor {
namespace {

std::string WithSlashes(const Dorn::Misc::Utf8String& path) {
  std::string text = path.ToStdString();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Well-formed UTF-8 only: no overlong form (which a lenient decoder turns
// into '.', '/' or NUL), no surrogate, nothing above U+10FFFF, no stray
// continuation byte.
bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t low;  // the smallest code point this length may carry
    uint32_t value;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, low = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, low = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, value = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool IsRelativeEntryPath(const Dorn::Misc::Utf8String& path) {
  const std::string text = WithSlashes(path);
  if (text.empty() || text.size() > kMaxEntryPathBytes || text.front() == '/' ||
      text.find('\0') != std::string::npos || !IsWellFormedUtf8(text)) {
    return false;
  }
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') return false;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view name(text.data() + start, end - start);
    // An empty name is a doubled or trailing separator. The temporary files
    // beside a file add their suffix to its name, which must still fit.
    if (name.empty() || name == "." || name == ".." ||
        name.size() + kTemporarySuffixBytes > kMaxNameBytes) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace Component::Patch::DiRavor
