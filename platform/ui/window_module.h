#pragma once

#include <memory>
#include <string>

#include "platform/ui/dialog_view.h"

namespace Platform::Ui {

// The FLTK window is a module of its own beside the program, so that a run on
// the console never maps FLTK, X11 and the font libraries. The module calls
// the few functions of the program that window_module_exports.list names (the
// program exports those only) and stays loaded until the process ends.
inline constexpr char kWindowModuleName[] = "halcyon-updater-window.so";

// What the module exports under kWindowViewMakerName: a new window view that
// the caller owns.
using WindowViewMaker = DialogView* (*)();
inline constexpr char kWindowViewMakerName[] = "HalcyonMakeWindowView";

// The window view from kWindowModuleName in `folder` (an absolute path). The
// program runs elevated, so the module is taken from the program's own folder
// only, as trusted as the program; never through a search path, the working
// folder or the environment. A link, folder or special file at its name is
// refused, and so is a file that another user owns or that others may write
// (root's own files are trusted by everyone). Null, with the reason in *error, when the module
// cannot be used.
std::unique_ptr<DialogView> LoadWindowView(const std::string& folder, std::string* error);

// The same from the folder of the running program's file (/proc/self/exe).
std::unique_ptr<DialogView> LoadWindowViewBesideProgram(std::string* error);

}  // namespace Platform::Ui
