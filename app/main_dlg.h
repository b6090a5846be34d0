#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/install_engine.h"
#include "component/patch/apply_check_result.h"
#include "component/patch/patch_install_context.h"
#include "foundation/misc/utf8_string.h"
#include "platform/named_object.h"
#include "platform/ui/dialog_view.h"

namespace App {

// End codes with which the dialog ends the message loop.
constexpr int kEndSucceeded = 1;
constexpr int kEndCancelled = 2;
constexpr int kEndFailed = 100;

constexpr unsigned kTimerPeriodMs = 100;
constexpr const char* kGameLockName = "9886CF73-9024-494e-831C-6EC221E8A8DB";

// The updater's window: checks its inputs, waits for the game lock, drives
// the install engine from a 100 ms timer, shows progress, asks before
// cancelling, keeps the update-state files current after every patch and
// reports failures. Ends the loop with kEndSucceeded, kEndCancelled or kEndFailed.
class CMainDlg : public Platform::Ui::DialogEvents {
 public:
  using Utf8String = Dorn::Misc::Utf8String;
  using EngineFactory = std::function<std::unique_ptr<InstallEngine>(CMainDlg&)>;

  CMainDlg(const Utf8String& repository, const Utf8String& installDir, const Utf8String& patchList,
           const Utf8String& versionFile, const Utf8String& storeDir,
           EngineFactory engineFactory = DefaultEngineFactory());
  ~CMainDlg() override;

  // Creates the window in `view` (which initialises the dialog); false when
  // the window cannot be created.
  bool Create(Platform::Ui::DialogView& view);

  void OnInitDialog() override;
  void OnTimer() override;
  void OnCancel() override;
  void OnDestroy() override;
  void OnStopRequest() override;

  // Engine notifications; both run on the engine's worker thread.
  bool OnPatchChecked(const Utf8String& runName, const Component::Patch::PatchInstallContext& patch,
                      unsigned index, const Component::Patch::ApplyCheckResult& result);
  bool OnPatchDone(const Utf8String& runName, const Component::Patch::PatchInstallContext& patch,
                   unsigned index, bool outcome);

  const std::vector<Component::Patch::PatchInstallContext>& GetPatches() const { return patches_; }
  // The codes of the last error report shown, oldest first; empty when none was.
  const std::deque<int>& GetReportedCodes() const { return reportedCodes_; }

 private:
  static EngineFactory DefaultEngineFactory();

  bool RunPreChecks();
  bool LoadPatchList();
  void StartEngine();
  void UpdateDisplay(int phase, float check, float apply, unsigned index);
  void End(int code);
  void EndWithFailure();
  void ShowErrorReport();

  int engineState_ = 0;
  Utf8String repository_;
  Utf8String installDir_;
  Utf8String patchList_;
  Utf8String versionFile_;
  Utf8String storeDir_;
  std::unique_ptr<InstallEngine> engine_;
  std::vector<Component::Patch::PatchInstallContext> patches_;
  int shownPhase_ = -1;
  int shownIndex_ = -1;
  Component::Patch::ApplyCheckResult checkResult_;
  std::deque<int> reportedCodes_;
  Platform::NamedObject gameLock_;

  EngineFactory engineFactory_;
  Platform::Ui::DialogView* view_ = nullptr;
  Utf8String title_;
};

}  // namespace App
