/*
 * Thin setlocale(LC_ALL) wrappers: a null name only queries, and a null answer becomes an empty
 * string.
 */
#include "platform/locale.h"

#include <clocale>

namespace Platform {

bool SetProcessLocale(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

std::string CurrentProcessLocale() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name != nullptr ? std::string(name) : std::string();
}

}  // namespace Platform
