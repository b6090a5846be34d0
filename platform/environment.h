#pragma once

#include <string>

// Process environment variables.
namespace Platform {

// False when the variable is not set; *value is then left alone.
bool GetEnvironmentValue(const char* name, std::string* value);
bool SetEnvironmentValue(const char* name, const char* value);
bool UnsetEnvironmentValue(const char* name);

}  // namespace Platform
