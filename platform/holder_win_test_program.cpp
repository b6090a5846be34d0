// halcyon-holder: a second Windows process for the platform tests, which
// Linux processes cannot stand in for (they see neither Windows sharing modes
// nor mutexes).
//
//   halcyon-holder file PATH    opens PATH with no sharing at all
//   halcyon-holder mutex NAME   owns the mutex NAME, as the game holds its lock
//
// It writes "ready" on standard output once it holds the object and lets go
// when its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: halcyon-holder file PATH | mutex NAME\n", stderr);
    return 2;
  }
  HANDLE held = nullptr;
  if (std::wcscmp(argv[1], L"file") == 0) {
    held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) held = nullptr;
  } else if (std::wcscmp(argv[1], L"mutex") == 0) {
    held = CreateMutexW(nullptr, TRUE, argv[2]);
  }
  if (held == nullptr) {
    std::fprintf(stderr, "halcyon-holder: cannot hold it (error %lu)\n", GetLastError());
    return 1;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  CloseHandle(held);
  return 0;
}
