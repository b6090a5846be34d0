#include <clocale>
#include <cstring>

#include "platform/locale.h"

namespace Platform {
namespace {

// The C runtime of Windows knows languages by their English names, not by
// POSIX locale names: "ja_JP.UTF-8" is asked for as "japanese".
const char* WindowsLocaleName(const char* name) {
  static const struct {
    const char* language;
    const char* windows;
  } kNames[] = {{"ja", "japanese"}, {"en", "english"}, {"de", "german"}, {"fr", "french"}};
  const size_t length = std::strcspn(name, "_.@");
  if (length == 1 && name[0] == 'C') return "C";
  for (const auto& known : kNames) {
    if (length == 2 && std::strncmp(name, known.language, 2) == 0) return known.windows;
  }
  return name;
}

}  // namespace

bool SetProcessLocale(const char* name) {
  return std::setlocale(LC_ALL, WindowsLocaleName(name)) != nullptr;
}

std::string CurrentProcessLocale() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name != nullptr ? std::string(name) : std::string();
}

}  // namespace Platform
