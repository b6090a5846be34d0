#include <windows.h>

#include <vector>

#include "platform/environment.h"
#include "platform/wide_text_win.h"

namespace Platform {

// The process environment block is UTF-16; the C runtime's narrow copy would
// go through the ANSI code page and lose what it cannot hold.
bool GetEnvironmentValue(const char* name, std::string* value) {
  const std::wstring wideName = ToWide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value->clear();  // set but empty
    return true;
  }
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), needed);
  if (length >= needed) return false;  // changed in between; treat as unreadable
  *value = FromWide(std::wstring(buffer.data(), length));
  return true;
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return SetEnvironmentVariableW(ToWide(name).c_str(), ToWide(value).c_str()) != 0;
}

bool UnsetEnvironmentValue(const char* name) {
  return SetEnvironmentVariableW(ToWide(name).c_str(), nullptr) != 0 ||
         GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace Platform
