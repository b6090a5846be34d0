/*
 * Reads, sets and removes process environment variables through the C library; each call reports
 * failure as false, and a missing variable leaves value untouched.
 */
#include "platform/environment.h"

#include <stdlib.h>

namespace Platform {

bool GetEnvironmentValue(const char* name, std::string* value) {
  const char* found = ::getenv(name);
  if (found == nullptr) return false;
  value->assign(found);
  return true;
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return ::setenv(name, value, 1) == 0;
}

bool UnsetEnvironmentValue(const char* name) { return ::unsetenv(name) == 0; }

}  // namespace Platform
