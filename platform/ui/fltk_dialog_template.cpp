/*
 * Describes template 129 in dialog units (a 239×79 client area and six controls in tab order) and
 * turns such units into pixels from the dialog font's base units, as Windows maps them. The FLTK
 * view measures the base units through AverageCharWidth, then maps the dialog size and each
 * control's rect through MapDialogRect.
 */
#include "platform/ui/fltk_dialog_template.h"

#include <cmath>

namespace Platform::Ui {
namespace {

// Template 129: message line, check bar and label, apply bar and label, Cancel.
constexpr DialogControl kControls[] = {
    {kMessageId, DialogControlKind::LeftText, "ProgressMessage", {8, 11, 227, 11}},
    {kCheckBarId, DialogControlKind::ProgressBar, nullptr, {8, 26, 196, 10}},
    {kCheckPercentId, DialogControlKind::RightText, "100.0 %", {208, 26, 22, 9}},
    {kApplyBarId, DialogControlKind::ProgressBar, nullptr, {8, 42, 196, 10}},
    {kApplyPercentId, DialogControlKind::RightText, "100.0 %", {208, 42, 22, 9}},
    {kCancelButtonId, DialogControlKind::PushButton, "Cancel", {180, 59, 55, 15}},
};

// MulDiv: value × numerator / denominator rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

}  // namespace

DialogRect MainDialogSize() { return {0, 0, 239, 79}; }

std::span<const DialogControl> MainDialogControls() { return kControls; }

DialogRect MapDialogRect(const DialogRect& units, const DialogBaseUnits& base) {
  // Halves round away from zero, e.g. width 227 at base width 6 gives 340.5 and becomes 341.
  return {MulDiv(units.x, base.width, 4), MulDiv(units.y, base.height, 8),
          MulDiv(units.width, base.width, 4), MulDiv(units.height, base.height, 8)};
}

int AverageCharWidth(double widthOfLatinLetters) {
  // 52 is the length of the A–Z plus a–z string measured in MeasureBaseUnits; 338/52 = 6.5 gives
  // 7.
  return static_cast<int>(std::lround(widthOfLatinLetters / 52.0));
}

}  // namespace Platform::Ui
