#include "app/win_halcyon_updater_app.h"

// The launcher passes one token, the argument block; anything else on the
// command line is joined as Windows would hand it over, and the block
// reader skips what comes before its tag.
int main(int argc, char** argv) {
  Dorn::Misc::Utf8String commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += " ";
    commandLine += argv[i];
  }
  App::WinHalcyonUpdaterApp app;
  return app.Run(commandLine);
}
