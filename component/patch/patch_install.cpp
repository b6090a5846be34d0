/*
 * Gives the engine's owner notification hooks with harmless defaults and passes each run operation
 * unchanged to the engine it owns. The hooks are public members the owner may rebind before Start;
 * the engine is built last and is handed this object.
 */
#include "component/patch/patch_install.h"

#include "component/patch/patch_install_impl.h"

namespace Component::Patch {

namespace {

using Dorn::Misc::Utf8String;

void IgnoreEntryCount(const Utf8String&, const PatchInstallContext&, unsigned, unsigned) {}

void IgnoreEntry(const Utf8String&, const PatchInstallContext&, unsigned, const Utf8String&) {}

// Default onPatchDone returns true whatever the patch outcome, so this hook never ends the run by
// itself.
bool GoOn(const Utf8String&, const PatchInstallContext&, unsigned, bool) { return true; }

// Default onPatchChecked lets the apply pass follow only when the check result allows it.
bool ApplyWhenCheckPassed(const Utf8String&, const PatchInstallContext&, unsigned,
                          const ApplyCheckResult& result) {
  return result.applyResult;
}

}  // namespace

// Members initialize in declaration order, so every hook is already bound when impl_ is built with
// this.
PatchInstall::PatchInstall()
    : onEntryCount(&IgnoreEntryCount),
      onApplyingEntry(&IgnoreEntry),
      onPatchDone(&GoOn),
      onCheckingEntry(&IgnoreEntry),
      onPatchChecked(&ApplyWhenCheckPassed),
      impl_(std::make_unique<PatchInstallImpl>(this)) {}

// The engine goes first (it is the last member) and joins its worker while
// the notification holders it calls are still there.
PatchInstall::~PatchInstall() = default;

bool PatchInstall::Start(const Utf8String& runName, const std::vector<PatchInstallContext>& patches,
                         int presetResult, const Utf8String& installFolder, bool asynchronous) {
  return impl_->Start(runName, patches, presetResult, installFolder, asynchronous);
}

bool PatchInstall::Pause(bool on) { return impl_->Pause(on); }

bool PatchInstall::Cancel(bool noWait) { return impl_->Cancel(noWait); }

bool PatchInstall::GetResult(bool& succeeded) { return impl_->GetResult(succeeded); }

void PatchInstall::GetProgress(float& check, float& apply) { impl_->GetProgress(check, apply); }

int PatchInstall::GetPhase() { return impl_->GetPhase(); }

unsigned PatchInstall::GetCurrentIndex() { return impl_->GetCurrentIndex(); }

bool PatchInstall::IsBusy() { return impl_->IsBusy(); }

}  // namespace Component::Patch
