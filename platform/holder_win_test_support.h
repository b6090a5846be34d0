#pragma once

// Starts halcyon-holder (holder_win_test_program.cpp) and keeps it holding a
// file or a mutex until Release or the end of the object. Windows only.
#include <windows.h>

#include <string>

#include "platform/wide_text_win.h"

namespace Platform::Testing {

class Holder {
 public:
  // kind is "file" or "mutex"; Held() says whether the holder got it.
  Holder(const std::string& kind, const std::string& name) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, 0)) return;
    if (!CreatePipe(&output_, &childOutput, &inherit, 0)) {
      CloseHandle(childInput);
      return;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" +
                           ToWidePath(std::string(HALCYON_BIN_DIR) + "/halcyon-holder.exe") +
                           L"\" " + ToWide(kind) + L" \"" + ToWide(name) + L"\"";
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process) != FALSE;
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started) return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    // "ready" or the end of its output when it could not hold the object.
    char buffer[16] = {};
    DWORD got = 0;
    held_ = ReadFile(output_, buffer, 5, &got, nullptr) && std::string(buffer, got) == "ready";
  }
  ~Holder() {
    Release();
    if (output_ != nullptr) CloseHandle(output_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Held() const { return held_; }

  // Ends the holder's input and waits until it has let go and ended.
  void Release() {
    if (input_ != nullptr) {
      CloseHandle(input_);
      input_ = nullptr;
    }
    if (process_ != nullptr) {
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
      process_ = nullptr;
    }
    held_ = false;
  }

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE process_ = nullptr;
  bool held_ = false;
};

}  // namespace Platform::Testing
