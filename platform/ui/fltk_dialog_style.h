#pragma once

#include <FL/Enumerations.H>

#include "platform/ui/fltk_dialog_template.h"

namespace Platform::Ui {

// How every window of the updater looks: its font and its label drawing.
struct DialogStyle {
  Fl_Font font;          // IPAGothic, standing in for "MS UI Gothic"
  Fl_Fontsize size;      // 9 points at 96 dots per inch
  Fl_Labeltype label;    // text drawn as given: no '@' symbols
  DialogBaseUnits base;  // for mapping the templates' dialog units
};

// Sets up the font, the label type and the colours once per process; the
// display must be open.
const DialogStyle& UseDialogStyle();

}  // namespace Platform::Ui
