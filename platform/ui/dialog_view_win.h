#pragma once

#include <memory>

#include "platform/ui/dialog_view.h"

namespace Platform::Ui {

// The main dialog as a native Win32 dialog from template 129 of the program's
// own resources (its font, icon 128, common-control progress bars), questions
// and reports through MessageBoxW. Create fails when the template is missing or
// no window can be made.
std::unique_ptr<DialogView> MakeWin32DialogView();

}  // namespace Platform::Ui
