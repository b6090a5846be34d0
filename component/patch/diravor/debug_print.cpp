#include "component/patch/diravor/debug_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Component::Patch::DiRavor {

void DebugPrint(const char* format, ...) {
  constexpr size_t kBufferSize = 4096;
  if (std::strlen(format) >= kBufferSize) return;
  char buffer[kBufferSize];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, kBufferSize, format, args);
  va_end(args);
  if (written < 0) return;
  size_t length = static_cast<size_t>(written);
  if (length >= kBufferSize) {
    // Cut: vsnprintf kept kBufferSize - 1 bytes. Keep the line break the
    // full text ended with.
    length = kBufferSize - 1;
    const size_t formatLength = std::strlen(format);
    if (formatLength > 0 && format[formatLength - 1] == '\n') buffer[length - 1] = '\n';
  }
  // Left to the stream's own buffering (by line on a terminal): a flush per
  // piece of a line cost more than the work it reports on small files.
  std::fwrite(buffer, 1, length, stdout);
}

std::string ForLog(const Dorn::Misc::Utf8String& path) {
  std::string narrow;
  path.ToAnsi(narrow);
  std::string shown;
  shown.reserve(narrow.size());
  for (const char c : narrow) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace Component::Patch::DiRavor
