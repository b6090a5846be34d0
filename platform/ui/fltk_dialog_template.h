#pragma once

#include <span>

namespace Platform::Ui {

// A rectangle of a dialog template, in dialog units or, once mapped, in pixels.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const DialogRect&) const = default;
};

// The dialog font's base units: average character width and character height in pixels.
struct DialogBaseUnits {
  int width = 0;
  int height = 0;
};

enum class DialogControlKind { LeftText, RightText, ProgressBar, PushButton };

struct DialogControl {
  int id;
  DialogControlKind kind;
  const char* text;  // template text, nullptr for none
  DialogRect rect;   // dialog units
};

// Control ids of the main dialog's template.
enum DialogControlId {
  kCancelButtonId = 2,
  kApplyBarId = 1001,
  kCheckBarId = 1002,
  kMessageId = 1003,
  kApplyPercentId = 1004,
  kCheckPercentId = 1005,
};

// Client area of the main dialog, in dialog units.
DialogRect MainDialogSize();
// The main dialog's controls in template order (tab order).
std::span<const DialogControl> MainDialogControls();

// Dialog units to pixels the way Windows maps them: x and width scale by a
// quarter of the average character width, y and height by an eighth of the
// character height, each rounded to the nearest pixel.
DialogRect MapDialogRect(const DialogRect& units, const DialogBaseUnits& base);

// The average character width in the Windows manner: the width of the 52 Latin
// letters divided by 52, rounded to the nearest pixel.
int AverageCharWidth(double widthOfLatinLetters);

}  // namespace Platform::Ui
