#include "platform/ui/fltk_dialog_style.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace Platform::Ui {
namespace {

// The leading space tells FLTK's Xft layer "regular style", so the "I" of the
// family name is not taken for "italic".
constexpr const char* kFontName = " IPAGothic";
constexpr Fl_Fontsize kNinePointsInPixels = 12;  // 9 pt × 96 dpi / 72

// Message texts and file names may hold '@', which FLTK's normal label would
// turn into a symbol.
void DrawPlainLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

void MeasurePlainLabel(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  fl_measure(label->value, w, h, 0);
}

DialogBaseUnits MeasureBaseUnits(Fl_Font font, Fl_Fontsize size) {
  fl_font(font, size);
  const double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return {AverageCharWidth(letters), fl_height()};
}

DialogStyle SetUp() {
  const Fl_Font font = FL_FREE_FONT;
  Fl::set_font(font, kFontName);
  const Fl_Labeltype label = FL_FREE_LABELTYPE;
  Fl::set_labeltype(label, DrawPlainLabel, MeasurePlainLabel);
  Fl::scheme("gtk+");
  Fl::background(240, 240, 240);
  Fl::visible_focus(1);
  return {font, kNinePointsInPixels, label, MeasureBaseUnits(font, kNinePointsInPixels)};
}

}  // namespace

const DialogStyle& UseDialogStyle() {
  static const DialogStyle style = SetUp();
  return style;
}

}  // namespace Platform::Ui
