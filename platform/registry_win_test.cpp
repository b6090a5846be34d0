#include "platform/registry.h"

#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <string>

namespace Platform {
namespace {

// Runs Wine's or Windows' own reg.exe, the way an installer or an
// administrator writes the value.
int Reg(const std::string& arguments) {
  std::string command = "reg.exe " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Its messages would only clutter the test's output.
  HANDLE nul =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    CloseHandle(nul);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(nul);
  return static_cast<int>(code);
}

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Reg("delete HKLM\\" + key_ + " /f /reg:32");
    Reg("delete HKLM\\" + key_ + " /f /reg:64");
  }
  const std::string key_ = "Software\\HalcyonTest" + std::to_string(GetCurrentProcessId());
};

// The 32-bit game's installer writes the 32-bit view; a 64-bit tool writes the
// native one. The 32-bit view is read first, the native one after it.
TEST_F(RegistryTest, TheThirtyTwoBitViewFirstThenTheNativeOne) {
  uint32_t value = 0;
  EXPECT_FALSE(QueryRegistryDword(key_, "Language", value));

  ASSERT_EQ(0, Reg("add HKLM\\" + key_ + " /v Language /t REG_DWORD /d 2 /f /reg:64"));
  ASSERT_TRUE(QueryRegistryDword(key_, "Language", value));
  EXPECT_EQ(2u, value);

  ASSERT_EQ(0, Reg("add HKLM\\" + key_ + " /v Language /t REG_DWORD /d 3 /f /reg:32"));
  ASSERT_TRUE(QueryRegistryDword(key_, "Language", value));
  EXPECT_EQ(3u, value);
}

TEST_F(RegistryTest, AValueOfAnotherTypeIsMissing) {
  ASSERT_EQ(0, Reg("add HKLM\\" + key_ + " /v Language /t REG_SZ /d 3 /f /reg:32"));
  ASSERT_EQ(0, Reg("add HKLM\\" + key_ + " /v Wide /t REG_QWORD /d 3 /f /reg:32"));
  uint32_t value = 7;
  EXPECT_FALSE(QueryRegistryDword(key_, "Language", value));
  EXPECT_FALSE(QueryRegistryDword(key_, "Wide", value));
  EXPECT_FALSE(QueryRegistryDword(key_, "Missing", value));
  EXPECT_EQ(7u, value);
}

}  // namespace
}  // namespace Platform
