#pragma once

#include <string>

namespace Platform {

// Sets the C runtime locale of every category; false (locale unchanged) when the machine lacks it.
bool SetProcessLocale(const char* name);

// The C runtime's name for the current locale of every category.
std::string CurrentProcessLocale();

}  // namespace Platform
