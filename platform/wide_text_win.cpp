/*
 * Converts between the program's UTF-8 and Win32's UTF-16, each direction in two API calls: the
 * first measures the output length, the second fills a buffer of exactly that size.
 */
#include "platform/wide_text_win.h"

#include <windows.h>

namespace Platform {

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// A null pointer is treated as an empty string.
std::string FromWide(const wchar_t* text) { return FromWide(std::wstring(text ? text : L"")); }

std::wstring ToWidePath(const std::string& path) {
  std::wstring wide = ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Directories must leave room for an 8.3 name, so the limit is a little below MAX_PATH.
  constexpr size_t kShortLimit = MAX_PATH - 12;
  // With MAX_PATH at 260 the limit is 248; shorter paths, and ones already carrying the prefix,
  // pass unchanged.
  if (wide.size() < kShortLimit || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // written excludes the terminator that needed counted, so success means written < needed;
  // otherwise the unprefixed path is returned.
  if (written == 0 || written >= needed) return wide;
  full.resize(written);
  // A share such as "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace Platform
