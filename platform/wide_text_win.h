#pragma once

#include <string>

// Text at the Win32 boundary: the program keeps UTF-8, every wide-character call
// gets UTF-16 made just before it.
namespace Platform {

// Invalid UTF-8 becomes U+FFFD; an empty input gives an empty output.
std::wstring ToWide(const std::string& text);
std::string FromWide(const std::wstring& text);
std::string FromWide(const wchar_t* text);

// A path for a wide Win32 file call: '/' becomes '\'. A path of MAX_PATH
// (260) characters or more is made absolute and gets the "\\?\" prefix (or
// "\\?\UNC\" for a share), so long paths work instead of failing.
std::wstring ToWidePath(const std::string& path);

}  // namespace Platform
