#pragma once

#include <memory>

#include "foundation/misc/utf8_string.h"

namespace Platform::Ui {

// What the main dialog reacts to. The view calls these on the UI thread only.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  virtual void OnInitDialog() = 0;  // once, after the window exists and before it is shown
  virtual void OnTimer() = 0;       // every period of a running timer
  virtual void OnCancel() = 0;      // Cancel button, Escape, close box, SIGINT
  virtual void OnDestroy() = 0;     // once, when the window goes away
  // A stop asked from outside (SIGTERM, SIGQUIT): Cancel answered Yes, without a question.
  virtual void OnStopRequest() { OnCancel(); }
};

// The updater's one window: a message line, two progress bars with percentage
// labels and a Cancel button. Every call happens on the UI thread; texts are UTF-8.
class DialogView {
 public:
  enum class Bar { Check, Apply };

  virtual ~DialogView() = default;

  // Creates the window (hidden) and calls OnInitDialog; false when it cannot be created.
  virtual bool Create(DialogEvents& events) = 0;
  virtual void Show() = 0;
  // Runs the event loop until EndLoop; returns its code.
  virtual int RunLoop() = 0;
  // Destroys the window (OnDestroy follows) and makes RunLoop return code.
  virtual void EndLoop(int code) = 0;

  virtual void SetTitle(const Dorn::Misc::Utf8String& text) = 0;
  virtual void SetCancelText(const Dorn::Misc::Utf8String& text) = 0;
  virtual void SetMessage(const Dorn::Misc::Utf8String& text) = 0;
  virtual void SetBarRange(Bar bar, int low, int high) = 0;
  virtual void SetBarPosition(Bar bar, int position) = 0;
  virtual void SetPercentText(Bar bar, const Dorn::Misc::Utf8String& text) = 0;

  // Whether Cancel does anything now (it does not while the updater waits
  // for the game); a view may tell the user. Unavailable until first set.
  virtual void SetCancelAvailable(bool) {}

  virtual void StartTimer(unsigned periodMs) = 0;
  virtual void StopTimer() = 0;

  // Modal Yes/No question, No being the default; true for Yes.
  virtual bool AskYesNo(const Dorn::Misc::Utf8String& text,
                        const Dorn::Misc::Utf8String& caption) = 0;
  // Modal error box; returns when the user has closed it.
  virtual void ShowError(const Dorn::Misc::Utf8String& text,
                         const Dorn::Misc::Utf8String& caption) = 0;
};

// The view chosen by HALCYON_UI (gui when a display is there and the window was
// built, else console).
std::unique_ptr<DialogView> MakeDialogView();

}  // namespace Platform::Ui
