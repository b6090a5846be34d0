#include <string>

#include "platform/environment.h"
#include "platform/ui/console_view.h"
#include "platform/ui/dialog_view.h"
#ifdef HALCYON_HAVE_FLTK
#include "platform/ui/fltk_dialog_view.h"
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
#ifdef HALCYON_HAVE_FLTK
  if (WantsWindow()) return MakeFltkDialogView();
#endif
  // Without the window built, every choice ends up on the console.
  return std::make_unique<ConsoleView>();
}

}  // namespace Platform::Ui
