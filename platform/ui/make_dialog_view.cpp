#include <cstdio>
#include <string>

#include "platform/environment.h"
#include "platform/ui/console_view.h"
#include "platform/ui/dialog_view.h"
#ifdef _WIN32
#include "platform/ui/dialog_view_win.h"
#endif
#ifdef HALCYON_HAVE_FLTK
#include "platform/ui/window_module.h"
#endif

namespace Platform::Ui {
#ifdef HALCYON_HAVE_FLTK
namespace {

bool IsSet(const char* name) {
  std::string value;
  return GetEnvironmentValue(name, &value) && !value.empty();
}

bool WantsWindow() {
  std::string choice;
  if (GetEnvironmentValue("HALCYON_UI", &choice) && !choice.empty()) return choice == "gui";
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace
#endif

std::unique_ptr<DialogView> MakeDialogView() {
#ifdef _WIN32
  // Windows always has its window; the console only when asked for.
  std::string choice;
  if (GetEnvironmentValue("HALCYON_UI", &choice) && choice == "console") {
    return std::make_unique<ConsoleView>();
  }
  return MakeWin32DialogView();
#endif
#ifdef HALCYON_HAVE_FLTK
  if (WantsWindow()) {
    std::string error;
    if (std::unique_ptr<DialogView> window = LoadWindowViewBesideProgram(&error)) return window;
    // The update matters more than its window: it runs on the console.
    std::fprintf(stderr, "halcyon-updater: no window (%s); the console shows the update\n",
                 error.c_str());
  }
#endif
  // Without the window built, every choice ends up on the console.
  return std::make_unique<ConsoleView>();
}

}  // namespace Platform::Ui
