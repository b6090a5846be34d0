// shellapi.h needs the types of windows.h first.
#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "platform/process.h"
#include "platform/security_id_win.h"
#include "platform/wide_text_win.h"

namespace Platform {
namespace {

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back
// unchanged: backslashes count only before a quote.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      quoted.append(backslashes * 2 + 1, L'\\');
    else
      quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace

// ShellExecuteExW starts the program on its own: the updater keeps no handle
// (SEE_MASK_NOCLOSEPROCESS is not asked for) and never waits for it.
bool SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, int* error) {
  std::wstring parameters;
  for (const std::string& argument : arguments) {
    if (!parameters.empty()) parameters += L' ';
    parameters += QuotedArgument(ToWide(argument));
  }
  const std::wstring file = ToWidePath(path);
  const std::wstring folder = ToWidePath(workingDirectory);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info) != FALSE;
  if (error != nullptr) *error = started ? 0 : static_cast<int>(GetLastError());
  return started;
}

uint32_t GetEffectiveUserId() { return ProcessOwnerNumber(); }

bool GetExecutablePath(std::string* path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      *path = FromWide(std::wstring(buffer.data(), length));
      return true;
    }
    buffer.resize(buffer.size() * 2);  // cut short: a long path
  }
}

}  // namespace Platform
