#include <windows.h>

#include "platform/system_error_text.h"
#include "platform/wide_text_win.h"

namespace Platform {

std::string SystemErrorText(int code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, 512, nullptr);
  // The system's texts end in ".\r\n"; a report line carries neither.
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L'.' || buffer[length - 1] == L' ')) {
    --length;
  }
  return FromWide(std::wstring(buffer, length));
}

}  // namespace Platform
