#include "platform/ui/fltk_dialog_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <optional>
#include <type_traits>

#include "platform/ui/fltk_dialog_style.h"
#include "platform/ui/fltk_dialog_template.h"
#include "platform/ui/fltk_icons.h"
#include "platform/ui/fltk_message_box.h"
#include "platform/ui/preset_answer.h"
#include "platform/ui/window_module.h"

namespace Platform::Ui {
namespace {

constexpr double kForever = 1e20;
constexpr int kIconSizes[] = {16, 32, 48};
constexpr int kPercentGapUnits = 4;  // between a bar's end and its percentage
constexpr int kPercentMarginPx = 3;  // kept free between the bar and its percentage
constexpr int kSmallestPercentSize = 8;
constexpr const char* kWidestPercent = "100.0 %";

// IPAGothic's half-width digits are wider than the template font's: a
// percentage label takes the gap before it but for a margin, and gets once
// the largest size at which the widest figure fits whole, so that every
// figure is drawn alike and none touches the bar.
void FitPercentLabel(Fl_Box& label, Fl_Fontsize size, int gap) {
  label.resize(label.x() - gap + kPercentMarginPx, label.y(), label.w() + gap - kPercentMarginPx,
               label.h());
  for (; size > kSmallestPercentSize; --size) {
    fl_font(label.labelfont(), size);
    if (fl_width(kWidestPercent) <= label.w() - 1) break;
  }
  label.labelsize(size);
}

bool OpenDisplay() {
  if (fl_display) return true;
  // FLTK's own opening ends the process when there is no display.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  fl_open_display(display);
  return true;
}

// Like a system progress bar, a position outside the range stops at its end.
float ClampToRange(const Fl_Progress& bar, float position) {
  return std::clamp(position, std::min(bar.minimum(), bar.maximum()),
                    std::max(bar.minimum(), bar.maximum()));
}

size_t Index(DialogView::Bar bar) { return bar == DialogView::Bar::Check ? 0 : 1; }

}  // namespace

using Dorn::Misc::Utf8String;

FltkDialogView::FltkDialogView() = default;

FltkDialogView::~FltkDialogView() {
  StopTimer();
  if (window_ && signals_.WaitDescriptor() >= 0) Fl::remove_fd(signals_.WaitDescriptor());
}

Fl_Window* FltkDialogView::Window() const { return window_.get(); }

bool FltkDialogView::Create(DialogEvents& events) {
  if (window_ || !OpenDisplay()) return false;
  events_ = &events;
  const DialogStyle& style = UseDialogStyle();
  const DialogRect size = MapDialogRect(MainDialogSize(), style.base);

  window_ = std::make_unique<Fl_Double_Window>(size.width, size.height);
  window_->callback(CancelPressed, this);  // close box and Escape
  for (const DialogControl& control : MainDialogControls()) AddControl(control, style);
  window_->end();
  window_->size_range(size.width, size.height, size.width, size.height);  // no resizing
  SetIcons();
  int x, y, w, h;
  Fl::screen_work_area(x, y, w, h);
  window_->position(x + (w - size.width) / 2, y + (h - size.height) / 2);

  if (signals_.WaitDescriptor() >= 0) {
    Fl::add_fd(signals_.WaitDescriptor(), FL_READ, SignalArrived, this);
  }
  events_->OnInitDialog();
  return true;
}

void FltkDialogView::AddControl(const DialogControl& control, const DialogStyle& style) {
  const DialogRect r = MapDialogRect(control.rect, style.base);
  Fl_Widget* widget = nullptr;
  switch (control.kind) {
    case DialogControlKind::ProgressBar: {
      auto* bar = new Fl_Progress(r.x, r.y, r.width, r.height);
      bar->box(FL_DOWN_BOX);
      bar->color(FL_WHITE);
      bar->selection_color(fl_rgb_color(6, 176, 37));
      bar->minimum(0);
      bar->maximum(100);
      bar->value(0);
      bars_[control.id == kCheckBarId ? 0 : 1] = bar;
      widget = bar;
      break;
    }
    case DialogControlKind::LeftText:
    case DialogControlKind::RightText: {
      auto* text = new Fl_Box(r.x, r.y, r.width, r.height);
      const bool left = control.kind == DialogControlKind::LeftText;
      text->align(FL_ALIGN_INSIDE | (left ? FL_ALIGN_LEFT | FL_ALIGN_CLIP : FL_ALIGN_RIGHT));
      if (control.id == kMessageId) message_ = text;
      if (control.id == kCheckPercentId) percents_[0] = text;
      if (control.id == kApplyPercentId) percents_[1] = text;
      widget = text;
      break;
    }
    case DialogControlKind::PushButton:
      cancel_ = new Fl_Button(r.x, r.y, r.width, r.height);
      cancel_->callback(CancelPressed, this);
      widget = cancel_;
      break;
  }
  widget->copy_label(control.text);
  widget->labelfont(style.font);
  widget->labelsize(style.size);
  widget->labeltype(style.label);
  if (control.id == kCheckPercentId || control.id == kApplyPercentId) {
    FitPercentLabel(*static_cast<Fl_Box*>(widget), style.size,
                    MapDialogRect({0, 0, kPercentGapUnits, 0}, style.base).width);
  }
}

void FltkDialogView::SetIcons() {
  std::vector<const Fl_RGB_Image*> images;
  for (int size : kIconSizes) {
    icons_.push_back(MakeAppIcon(size));
    images.push_back(icons_.back().get());
  }
  window_->icons(images.data(), static_cast<int>(images.size()));
}

void FltkDialogView::Show() {
  if (window_ && !ended_) window_->show();
}

int FltkDialogView::RunLoop() {
  // The double form of wait: the plain one returns at once while no window is shown.
  while (!ended_) Fl::wait(kForever);
  return endCode_;
}

void FltkDialogView::EndLoop(int code) {
  if (ended_) return;
  ended_ = true;
  endCode_ = code;
  StopTimer();
  if (window_) window_->hide();
  if (events_) events_->OnDestroy();
}

void FltkDialogView::SetTitle(const Utf8String& text) {
  if (window_) window_->copy_label(text.GetData());
}

void FltkDialogView::SetCancelText(const Utf8String& text) {
  if (cancel_) cancel_->copy_label(text.GetData());
}

void FltkDialogView::SetMessage(const Utf8String& text) {
  if (message_) message_->copy_label(text.GetData());
}

void FltkDialogView::SetBarRange(Bar bar, int low, int high) {
  Fl_Progress* widget = bars_[Index(bar)];
  if (!widget) return;
  widget->minimum(static_cast<float>(low));
  widget->maximum(static_cast<float>(high));
  widget->value(ClampToRange(*widget, widget->value()));
}

void FltkDialogView::SetBarPosition(Bar bar, int position) {
  Fl_Progress* widget = bars_[Index(bar)];
  if (!widget) return;
  widget->value(ClampToRange(*widget, static_cast<float>(position)));
}

void FltkDialogView::SetPercentText(Bar bar, const Utf8String& text) {
  if (Fl_Box* label = percents_[Index(bar)]) {
    label->copy_label(text.GetData());
    window_->redraw();  // a shorter text leaves the longer one's pixels behind otherwise
  }
}

void FltkDialogView::StartTimer(unsigned periodMs) {
  // Starting a running timer again restarts it with the new period.
  StopTimer();
  timerPeriod_ = periodMs / 1000.0;
  Fl::add_timeout(timerPeriod_, Tick, this);
}

void FltkDialogView::StopTimer() { Fl::remove_timeout(Tick, this); }

void FltkDialogView::Tick(void* view) {
  auto* self = static_cast<FltkDialogView*>(view);
  // Rescheduled first, so that a handler that stops the timer stops it for good.
  Fl::repeat_timeout(self->timerPeriod_, Tick, view);
  self->events_->OnTimer();
}

void FltkDialogView::CancelPressed(Fl_Widget*, void* view) {
  auto* self = static_cast<FltkDialogView*>(view);
  if (!self->ended_) self->events_->OnCancel();
}

void FltkDialogView::SignalArrived(int, void* view) {
  auto* self = static_cast<FltkDialogView*>(view);
  const CancelSignals::Request request = self->signals_.Take();
  if (self->ended_) return;
  if (request == CancelSignals::Request::kStop) self->events_->OnStopRequest();
  if (request == CancelSignals::Request::kCancel) self->events_->OnCancel();
}

bool FltkDialogView::AskYesNo(const Utf8String& text, const Utf8String& caption) {
  if (std::optional<bool> preset = PresetAnswer()) return *preset;
  return RunMessageBox(MessageBoxKind::YesNo, text.ToStdString(), caption.ToStdString(),
                       window_.get());
}

void FltkDialogView::ShowError(const Utf8String& text, const Utf8String& caption) {
  if (!OpenDisplay()) return;
  // The report has no owner: it also comes when the dialog has already gone.
  RunMessageBox(MessageBoxKind::Error, text.ToStdString(), caption.ToStdString(), nullptr);
}

}  // namespace Platform::Ui

// The entry of the window module (platform/ui/window_module.h).
extern "C" Platform::Ui::DialogView* HalcyonMakeWindowView() {
  static_assert(std::is_same_v<decltype(&HalcyonMakeWindowView), Platform::Ui::WindowViewMaker>);
  return new Platform::Ui::FltkDialogView();
}
