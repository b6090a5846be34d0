/*
 * Adapts the patch installer to the InstallEngine interface: every override forwards to the one
 * PatchInstall member, so the pause, cancel, result, progress, phase, index and busy answers are
 * exactly the installer's. The dialog passed to the constructor receives the installer's
 * check-result and patch-done notifications, so it has to outlive the engine.
 * MakePatchInstallEngine builds one and returns it through the interface.
 */
#pragma once

#include <memory>

#include "app/install_engine.h"
#include "component/patch/patch_install.h"

namespace App {

class CMainDlg;

// The real engine: a PatchInstall whose check-result and patch-done
// notifications are bound to the dialog's handlers.
class PatchInstallEngine : public InstallEngine {
 public:
  explicit PatchInstallEngine(CMainDlg& dialog);

  bool Start(const Dorn::Misc::Utf8String& runName,
             const std::vector<Component::Patch::PatchInstallContext>& patches, int presetResult,
             const Dorn::Misc::Utf8String& installFolder, bool asynchronous) override;
  bool Pause(bool on) override { return install_.Pause(on); }
  bool Cancel(bool noWait) override { return install_.Cancel(noWait); }
  bool GetResult(bool& succeeded) override { return install_.GetResult(succeeded); }
  void GetProgress(float& check, float& apply) override { install_.GetProgress(check, apply); }
  int GetPhase() override { return install_.GetPhase(); }
  unsigned GetCurrentIndex() override { return install_.GetCurrentIndex(); }
  bool IsBusy() override { return install_.IsBusy(); }

 private:
  // The installer that every override forwards to; it also holds the notification bindings set in
  // the constructor.
  Component::Patch::PatchInstall install_;
};

std::unique_ptr<InstallEngine> MakePatchInstallEngine(CMainDlg& dialog);

}  // namespace App
