#pragma once

#include <string>

class Fl_Window;

namespace Platform::Ui {

enum class MessageBoxKind { YesNo, Error };

// A modal message box in the dialog's style. Shows `text` (UTF-8, "\r\n" or
// "\n" line ends) under `caption`, centred over `owner` or, without a shown
// owner, on the screen, and returns when it has been closed: true when Yes
// was chosen. In a YesNo box No is the default button (Enter) and Escape or
// the close box also mean No; an Error box has one OK button.
bool RunMessageBox(MessageBoxKind kind, const std::string& text, const std::string& caption,
                   Fl_Window* owner);

// The box's button texts follow the user's language, as the system's own
// boxes do: Japanese for a Japanese user, English otherwise.
struct MessageBoxButtons {
  const char* yes;
  const char* no;
  const char* ok;
};
MessageBoxButtons ButtonsForLanguage(unsigned languageId);

}  // namespace Platform::Ui
