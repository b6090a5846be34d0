#include <cstdio>
#include <cstring>

#include "app/win_halcyon_updater_app.h"
#include "foundation/misc/product_version.h"
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/wide_text_win.h"
#endif

#ifdef _WIN32
// A GUI program: no console of its own. The console view, when asked for, writes
// on the standard handles it inherited or else on its parent's console.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::string ui;
  if (Platform::GetEnvironmentValue("HALCYON_UI", &ui) && ui == "console") {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) AttachConsole(ATTACH_PARENT_PROCESS);
  }
  // The command line after the program's name, as the launcher wrote it.
  const std::string line = Platform::FromWide(commandLine);
  App::WinHalcyonUpdaterApp app;
  return app.Run(Dorn::Misc::Utf8String(line));
}
#else
// The launcher passes one token, the argument block; anything else on the
// command line is joined as Windows would hand it over, and the block
// reader skips what comes before its tag.
int main(int argc, char** argv) {
  // No block is ever spelled like these, so the launcher's call is unaffected.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: halcyon-updater BLOCK\n"
        "  BLOCK: the argument block made by `argblock encode` (Repository, InstallDir,\n"
        "  PatchList, VersionFile, StoreDir, RebootModule, RebootArgs). The exit code is\n"
        "  always 0; the last line on stderr and the file named by HALCYON_STATUS_FILE\n"
        "  tell the outcome. HALCYON_UI=gui|console chooses the window or the console.\n"
        "  halcyon-updater --help | --version\n");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("halcyon-updater %s\n", Dorn::Misc::kProductVersion);
    return 0;
  }
  Dorn::Misc::Utf8String commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += " ";
    commandLine += argv[i];
  }
  App::WinHalcyonUpdaterApp app;
  return app.Run(commandLine);
}
#endif
