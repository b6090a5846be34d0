/*
 * Test doubles for the main dialog: FakeView plays the window, recording every text, bar range,
 * position, label, question and error the dialog sets, and lets a test fire the timer, Cancel and
 * a stop request by hand. ScriptedEngine plays the install engine, reporting phase, progress and
 * result from an EngineScript that the test writes and later inspects for what was asked. Both
 * forward to the dialog through its DialogEvents, so a test steers it entirely through these
 * objects. The EngineScript must outlive every engine the factory builds, since each engine keeps
 * a reference to it.
 */
#pragma once

// A window and an engine that the main dialog's tests script and inspect:
// the view records what the dialog shows and lets the test fire the timer
// and the Cancel button; the engine reports whatever the test sets.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/install_engine.h"
#include "app/main_dlg.h"
#include "component/patch/patch_install.h"
#include "foundation/error/error.h"
#include "platform/ui/dialog_view.h"

namespace App::Testing {

using Bar = Platform::Ui::DialogView::Bar;

// Every setter stores its value in a public field, and helper calls reach the dialog only until
// EndLoop has run.
class FakeView : public Platform::Ui::DialogView {
 public:
  // OnInitDialog runs before Create returns, so the title, the pre-checks and the timer start (or
  // the failure report) are already recorded once the dialog's Create comes back.
  bool Create(Platform::Ui::DialogEvents& events) override {
    events_ = &events;
    events.OnInitDialog();
    return true;
  }
  void Show() override {}
  // No loop runs; the result is the last EndLoop code, or -1 when the loop was never ended.
  int RunLoop() override { return endCode; }
  void EndLoop(int code) override {
    // Only the first end counts, so OnDestroy runs once; stopping the timer also makes any later
    // Tick do nothing.
    if (ended) return;
    ended = true;
    endCode = code;
    timerRunning = false;
    events_->OnDestroy();
  }

  void SetTitle(const Dorn::Misc::Utf8String& text) override { title = text.ToStdString(); }
  void SetCancelText(const Dorn::Misc::Utf8String& text) override {
    cancelText = text.ToStdString();
  }
  void SetMessage(const Dorn::Misc::Utf8String& text) override {
    messages.push_back(text.ToStdString());
  }
  void SetBarRange(Bar bar, int low, int high) override { ranges[Index(bar)] = {low, high}; }
  void SetBarPosition(Bar bar, int position) override { positions[Index(bar)] = position; }
  void SetPercentText(Bar bar, const Dorn::Misc::Utf8String& text) override {
    percents[Index(bar)] = text.ToStdString();
  }
  void StartTimer(unsigned periodMs) override {
    timerRunning = true;
    timerPeriod = periodMs;
  }
  void StopTimer() override { timerRunning = false; }
  bool AskYesNo(const Dorn::Misc::Utf8String& text,
                const Dorn::Misc::Utf8String& caption) override {
    // Stored as "caption|text". The hook runs before the answer returns, so a test can fire Tick
    // while the question is open, as a real window may.
    questions.push_back(caption.ToStdString() + "|" + text.ToStdString());
    if (duringQuestion) duringQuestion();
    return answer;
  }
  void ShowError(const Dorn::Misc::Utf8String& text,
                 const Dorn::Misc::Utf8String& caption) override {
    errors.push_back(text.ToStdString());
    errorCaptions.push_back(caption.ToStdString());
  }

  // What the message loop would do when the timer fires or Cancel is pressed.
  void Tick() {
    if (timerRunning && !ended) events_->OnTimer();
  }
  void PressCancel() {
    if (!ended) events_->OnCancel();
  }
  void AskToStop() {
    if (!ended) events_->OnStopRequest();
  }
  void SetCancelAvailable(bool available) override { cancelAvailable = available; }
  // "<template>" means the dialog never set a message.
  std::string Message() const { return messages.empty() ? "<template>" : messages.back(); }

  // Any bar other than Check maps to slot 1.
  static int Index(Bar bar) { return bar == Bar::Check ? 0 : 1; }

  std::string title, cancelText;
  std::vector<std::string> messages;
  // The -1 values show a range or position that was never set; the labels start as "100.0 %" so a
  // test can see that the dialog replaced them.
  std::pair<int, int> ranges[2] = {{-1, -1}, {-1, -1}};
  int positions[2] = {-1, -1};
  std::string percents[2] = {"100.0 %", "100.0 %"};
  bool timerRunning = false;
  bool cancelAvailable = false;
  unsigned timerPeriod = 0;
  bool answer = false;
  std::function<void()> duringQuestion;  // what happens while the question is open
  std::vector<std::string> questions;
  std::vector<std::string> errors, errorCaptions;
  bool ended = false;
  int endCode = -1;

 private:
  Platform::Ui::DialogEvents* events_ = nullptr;
};

// What the scripted engine reports, and what was asked of it.
struct EngineScript {
  bool startResult = true;
  int phase = Component::Patch::kPhaseStarting;
  float check = 0;
  float apply = 0;
  unsigned index = 0;
  bool resultSucceeded = true;
  std::deque<int> runErrors;  // handed to the caller's ring by GetResult on failure
  bool pauseResult = true;

  int created = 0;
  int starts = 0;
  Dorn::Misc::Utf8String runName, installFolder;
  std::vector<Component::Patch::PatchInstallContext> patches;
  int presetResult = -1;
  bool asynchronous = false;
  std::vector<bool> pauses;
  std::vector<bool> cancels;
  bool destroyed = false;
};

class ScriptedEngine : public InstallEngine {
 public:
  // created counts constructions, so a test can see whether StartEngine built an engine at all.
  explicit ScriptedEngine(EngineScript& script) : script_(script) { ++script.created; }
  ~ScriptedEngine() override { script_.destroyed = true; }

  bool Start(const Dorn::Misc::Utf8String& runName,
             const std::vector<Component::Patch::PatchInstallContext>& patches, int presetResult,
             const Dorn::Misc::Utf8String& installFolder, bool asynchronous) override {
    ++script_.starts;
    script_.runName = runName;
    script_.patches = patches;
    script_.presetResult = presetResult;
    script_.installFolder = installFolder;
    script_.asynchronous = asynchronous;
    if (!script_.startResult) Dorn::Error::SetError(Dorn::Error::kInstallFailed);
    return script_.startResult;
  }
  // Pause(true) saves the phase and shows kPhasePaused, unless pauseResult refuses. Pause(false)
  // restores the saved phase, but only from kPhasePaused.
  bool Pause(bool on) override {
    script_.pauses.push_back(on);
    if (on && !script_.pauseResult) return false;
    if (on) {
      saved_ = script_.phase;
      script_.phase = Component::Patch::kPhasePaused;
      return true;
    }
    if (script_.phase != Component::Patch::kPhasePaused) return false;
    script_.phase = saved_;
    return true;
  }
  // False, as the real engine, when there is no run left to cancel.
  bool Cancel(bool noWait) override {
    script_.cancels.push_back(noWait);
    // Busy is read before the phase becomes finished, so a second Cancel returns false.
    const bool running = IsBusy();
    script_.phase = Component::Patch::kPhaseFinished;
    return running;
  }
  bool GetResult(bool& succeeded) override {
    succeeded = script_.resultSucceeded;
    // Failure puts the scripted codes into the error ring, where ShowErrorReport copies them.
    if (!succeeded) Dorn::Error::RestoreErrors(script_.runErrors);
    return true;
  }
  void GetProgress(float& check, float& apply) override {
    // Before checking, the caller's values stay as they were, 0 in the dialog.
    if (script_.phase >= Component::Patch::kPhaseChecking) {
      check = script_.check;
      apply = script_.apply;
    }
  }
  int GetPhase() override { return script_.phase; }
  unsigned GetCurrentIndex() override { return script_.index; }
  bool IsBusy() override {
    return script_.phase != Component::Patch::kPhaseIdle &&
           script_.phase != Component::Patch::kPhaseFinished;
  }

 private:
  EngineScript& script_;
  int saved_ = 0;
};

// Each call builds a new engine bound to the same script, so the counts and records pile up in one
// place.
inline CMainDlg::EngineFactory ScriptedEngineFactory(EngineScript& script) {
  return [&script](CMainDlg&) { return std::make_unique<ScriptedEngine>(script); };
}

}  // namespace App::Testing
