#include "platform/ui/fltk_message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>

#include "platform/ui/fltk_dialog_style.h"
#include "platform/ui/fltk_icons.h"
#include "platform/user_language.h"

namespace Platform::Ui {
namespace {

constexpr int kMargin = 16;
constexpr int kBadgeSize = 32;
constexpr int kGap = 12;            // between badge and text
constexpr int kMaxTextWidth = 420;  // longer lines wrap
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kStripHeight = kButtonHeight + 2 * 11;  // grey band of the buttons
constexpr int kCaptionAllowance = 120;                // frame icon and buttons
constexpr unsigned kPrimaryJapanese = 0x11;

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out = text;
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  // A trailing line end would only add an empty line at the bottom.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct Result {
  bool yes = false;
};

void Choose(Fl_Widget* widget, void* result, bool yes) {
  static_cast<Result*>(result)->yes = yes;
  widget->top_window()->hide();
}

void ChooseYes(Fl_Widget* button, void* result) { Choose(button, result, true); }
void ChooseNo(Fl_Widget* button, void* result) { Choose(button, result, false); }

// The close box and Escape answer No (or close the error box).
void CloseBox(Fl_Widget* window, void* result) { Choose(window, result, false); }

Fl_Button* AddButton(Fl_Button* button, const DialogStyle& style, Fl_Callback* pressed,
                     Result& result) {
  button->labelfont(style.font);
  button->labelsize(style.size);
  button->callback(pressed, &result);
  return button;
}

void Centre(Fl_Window& box, Fl_Window* owner) {
  int x, y, w, h;
  if (owner && owner->shown()) {
    x = owner->x(), y = owner->y(), w = owner->w(), h = owner->h();
  } else {
    Fl::screen_work_area(x, y, w, h);
  }
  box.position(x + (w - box.w()) / 2, y + (h - box.h()) / 2);
}

}  // namespace

MessageBoxButtons ButtonsForLanguage(unsigned languageId) {
  if ((languageId & 0x3FF) == kPrimaryJapanese) return {"はい(&Y)", "いいえ(&N)", "OK"};
  return {"&Yes", "&No", "OK"};
}

bool RunMessageBox(MessageBoxKind kind, const std::string& text, const std::string& caption,
                   Fl_Window* owner) {
  const DialogStyle& style = UseDialogStyle();
  const std::string shown = WithoutCarriageReturns(text);

  fl_font(style.font, style.size);
  int textW = kMaxTextWidth, textH = 0;
  fl_measure(shown.c_str(), textW, textH, 0);
  // FLTK insets a left-aligned label by 3 pixels a side, and glyph widths are
  // fractional: without room for both the widest line would wrap again.
  textW += 8;
  textH = std::max(textH, kBadgeSize);

  const int buttons = kind == MessageBoxKind::YesNo ? 2 : 1;
  const int buttonsW = buttons * kButtonWidth + (buttons - 1) * 8;
  const int contentW = kMargin + kBadgeSize + kGap + textW + kMargin;
  // Wide enough for the caption beside the frame's buttons, as the system's boxes are.
  const int captionW = static_cast<int>(fl_width(caption.c_str())) + kCaptionAllowance;
  const int w = std::max({contentW, buttonsW + 2 * kMargin, captionW, 240});
  const int contentH = kMargin + textH + kMargin;
  const int h = contentH + kStripHeight;

  Result result;
  Fl_Double_Window box(w, h);
  box.copy_label(caption.c_str());
  box.callback(CloseBox, &result);

  auto* content = new Fl_Box(FL_FLAT_BOX, 0, 0, w, contentH, nullptr);
  content->color(FL_WHITE);

  const BadgeKind badgeKind =
      kind == MessageBoxKind::YesNo ? BadgeKind::Question : BadgeKind::Error;
  std::unique_ptr<Fl_RGB_Image> badgeImage = MakeBadge(kBadgeSize, badgeKind);
  auto* badge = new Fl_Box(kMargin, kMargin, kBadgeSize, kBadgeSize,
                           badgeKind == BadgeKind::Question ? "?" : nullptr);
  badge->image(badgeImage.get());
  badge->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_IMAGE_BACKDROP);
  badge->labelcolor(FL_WHITE);
  badge->labelfont(FL_HELVETICA_BOLD);
  badge->labelsize(22);
  badge->labeltype(style.label);

  const int textX = kMargin + kBadgeSize + kGap;
  auto* message = new Fl_Box(textX, kMargin, w - textX - kMargin, textH);
  message->copy_label(shown.c_str());
  message->labeltype(style.label);
  message->labelfont(style.font);
  message->labelsize(style.size);
  // A single line sits level with the badge, as in the system's boxes.
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP |
                 (textH > kBadgeSize ? FL_ALIGN_TOP : 0));

  const MessageBoxButtons labels = ButtonsForLanguage(Platform::UserDefaultLanguageId());
  const int buttonY = contentH + (kStripHeight - kButtonHeight) / 2;
  int buttonX = w - kMargin - buttonsW;
  Fl_Widget* defaultButton;
  if (kind == MessageBoxKind::YesNo) {
    AddButton(new Fl_Button(buttonX, buttonY, kButtonWidth, kButtonHeight, labels.yes), style,
              ChooseYes, result);
    buttonX += kButtonWidth + 8;
    defaultButton =
        AddButton(new Fl_Return_Button(buttonX, buttonY, kButtonWidth, kButtonHeight, labels.no),
                  style, ChooseNo, result);
  } else {
    defaultButton =
        AddButton(new Fl_Return_Button(buttonX, buttonY, kButtonWidth, kButtonHeight, labels.ok),
                  style, ChooseNo, result);
  }
  box.end();
  box.size_range(w, h, w, h);
  box.set_modal();
  Centre(box, owner);
  box.show();
  defaultButton->take_focus();

  // The caller's timers go on running here, as they would under a system box.
  while (box.shown()) Fl::wait(1e20);
  return result.yes;
}

}  // namespace Platform::Ui
