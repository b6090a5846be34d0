#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/ui/cancel_signals.h"
#include "platform/ui/dialog_view.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Progress;
class Fl_RGB_Image;
class Fl_Widget;
class Fl_Window;

namespace Platform::Ui {

struct DialogControl;
struct DialogStyle;

// The main dialog as an FLTK window laid out from template 129 in IPAGothic
// 9 pt. Create fails when no X display can be opened. The window's children
// are the template's controls in template order.
class FltkDialogView : public DialogView {
 public:
  FltkDialogView();
  ~FltkDialogView() override;

  // The window, once created; hidden until Show.
  Fl_Window* Window() const;

  bool Create(DialogEvents& events) override;
  void Show() override;
  int RunLoop() override;
  void EndLoop(int code) override;

  void SetTitle(const Dorn::Misc::Utf8String& text) override;
  void SetCancelText(const Dorn::Misc::Utf8String& text) override;
  void SetMessage(const Dorn::Misc::Utf8String& text) override;
  void SetBarRange(Bar bar, int low, int high) override;
  void SetBarPosition(Bar bar, int position) override;
  void SetPercentText(Bar bar, const Dorn::Misc::Utf8String& text) override;

  void StartTimer(unsigned periodMs) override;
  void StopTimer() override;

  bool AskYesNo(const Dorn::Misc::Utf8String& text, const Dorn::Misc::Utf8String& caption) override;
  void ShowError(const Dorn::Misc::Utf8String& text,
                 const Dorn::Misc::Utf8String& caption) override;

 private:
  void AddControl(const DialogControl& control, const DialogStyle& style);
  void SetIcons();

  static void Tick(void* view);
  static void CancelPressed(Fl_Widget*, void* view);
  static void SignalArrived(int, void* view);

  DialogEvents* events_ = nullptr;
  CancelSignals signals_;
  std::unique_ptr<Fl_Double_Window> window_;
  Fl_Box* message_ = nullptr;
  Fl_Button* cancel_ = nullptr;
  std::array<Fl_Progress*, 2> bars_{};
  std::array<Fl_Box*, 2> percents_{};
  std::vector<std::unique_ptr<Fl_RGB_Image>> icons_;
  double timerPeriod_ = 0;  // seconds
  bool ended_ = false;
  int endCode_ = 0;
};

}  // namespace Platform::Ui
