#include <windows.h>

#include "platform/registry.h"
#include "platform/wide_text_win.h"

namespace Platform {
namespace {

bool QueryDwordInView(const std::wstring& key, const std::wstring& valueName, REGSAM view,
                      uint32_t& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  const LONG rc = RegQueryValueExW(opened, valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(opened);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return false;
  value = data;
  return true;
}

}  // namespace

// The game and its installer are 32-bit programs, so the installer's value lives in
// the 32-bit view (WOW6432Node on a 64-bit system): that view is read first. A
// value written by a 64-bit tool into the native view is still found after it.
bool QueryRegistryDword(const std::string& key, const std::string& valueName, uint32_t& value) {
  const std::wstring wideKey = ToWide(key);
  const std::wstring wideValue = ToWide(valueName);
  return QueryDwordInView(wideKey, wideValue, KEY_WOW64_32KEY, value) ||
         QueryDwordInView(wideKey, wideValue, KEY_WOW64_64KEY, value);
}

}  // namespace Platform
