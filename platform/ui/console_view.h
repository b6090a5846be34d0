#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/cancel_signals.h"
#include "platform/ui/console_frame.h"
#include "platform/ui/dialog_view.h"

namespace Platform::Ui {

// The dialog as text: drawn on `output` (standard error, since standard
// output carries the debug log). On a terminal the message line and the two
// bars are redrawn in place; otherwise the message line and a line with both
// bars are printed again whenever they change, then a line with the keys
// that work now. SIGINT presses Cancel; SIGTERM and SIGQUIT (Ctrl-\) stop
// the update as Cancel answered Yes would. Questions are read from `input`
// unless HALCYON_ANSWER answers them.
class ConsoleView : public DialogView {
 public:
  explicit ConsoleView(int output = 2, int input = 0);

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
  void SetCancelAvailable(bool available) override;

  void StartTimer(unsigned periodMs) override;
  void StopTimer() override;

  bool AskYesNo(const Dorn::Misc::Utf8String& text, const Dorn::Misc::Utf8String& caption) override;
  void ShowError(const Dorn::Misc::Utf8String& text,
                 const Dorn::Misc::Utf8String& caption) override;

 private:
  // Brings the screen up to date with the frame.
  void Draw();
  // Text printed outside the frame; the frame is drawn afresh below it.
  void PrintBlock(const std::string& text);
  void Write(const std::string& text);
  std::string ReadAnswerLine();
  int WaitMilliseconds() const;
  std::string KeysLine() const;

  int output_;
  int input_;
  bool terminal_;
  DialogEvents* events_ = nullptr;
  CancelSignals signals_;
  ConsoleFrame frame_;
  std::vector<std::string> shown_;  // lines on screen, empty when none
  std::string title_;
  std::string cancelText_;
  bool visible_ = false;
  bool cancelAvailable_ = false;
  bool stopDuringQuestion_ = false;
  bool ended_ = false;
  int code_ = 0;
  bool timerRunning_ = false;
  unsigned periodMs_ = 0;
  uint32_t nextTick_ = 0;
};

}  // namespace Platform::Ui
