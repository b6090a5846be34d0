/*
 * Connects the real patch installer to the dialog. The constructor binds the installer's
 * check-result and patch-done notifications to CMainDlg's handlers through a pointer to the
 * dialog, so the dialog must outlive the engine. Start passes its arguments straight through, and
 * MakePatchInstallEngine returns a new engine as an InstallEngine.
 */
#include "app/patch_install_engine.h"

#include "app/main_dlg.h"

namespace App {

PatchInstallEngine::PatchInstallEngine(CMainDlg& dialog) {
  install_.onPatchChecked.Bind(&dialog, &CMainDlg::OnPatchChecked);
  install_.onPatchDone.Bind(&dialog, &CMainDlg::OnPatchDone);
}

bool PatchInstallEngine::Start(const Dorn::Misc::Utf8String& runName,
                               const std::vector<Component::Patch::PatchInstallContext>& patches,
                               int presetResult, const Dorn::Misc::Utf8String& installFolder,
                               bool asynchronous) {
  return install_.Start(runName, patches, presetResult, installFolder, asynchronous);
}

std::unique_ptr<InstallEngine> MakePatchInstallEngine(CMainDlg& dialog) {
  return std::make_unique<PatchInstallEngine>(dialog);
}

}  // namespace App
