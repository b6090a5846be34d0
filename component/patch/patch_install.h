#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "component/patch/apply_check_result.h"
#include "component/patch/patch_install_context.h"
#include "foundation/misc/function.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch {

class PatchInstallImpl;

// Phases of an install run, as GetPhase reports them.
enum InstallPhase : int32_t {
  kPhaseIdle = 0,
  kPhaseStarting = 1,
  kPhaseChecking = 2,
  kPhaseApplying = 3,
  kPhasePaused = 4,
  kPhaseFinished = 5,
};

// The install engine as its owner sees it: the notifications the owner may
// bind, and the run operations, which the worker-side engine carries out.
// Every notification runs on the engine's worker thread.
class PatchInstall {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  PatchInstall();
  // Stops and joins a worker still running before anything is freed.
  ~PatchInstall();

  PatchInstall(const PatchInstall&) = delete;
  PatchInstall& operator=(const PatchInstall&) = delete;

  // Every notification gets (run name, current patch, current index, ...).
  Dorn::Misc::Function4<void, const Utf8String&, const PatchInstallContext&, unsigned, unsigned>
      onEntryCount;
  Dorn::Misc::Function4<void, const Utf8String&, const PatchInstallContext&, unsigned,
                        const Utf8String&>
      onApplyingEntry;
  // The patch outcome; false ends the run as failed.
  Dorn::Misc::Function4<bool, const Utf8String&, const PatchInstallContext&, unsigned, bool>
      onPatchDone;
  Dorn::Misc::Function4<void, const Utf8String&, const PatchInstallContext&, unsigned,
                        const Utf8String&>
      onCheckingEntry;
  // True lets the applier go on to the apply pass (when the check passed).
  Dorn::Misc::Function4<bool, const Utf8String&, const PatchInstallContext&, unsigned,
                        const ApplyCheckResult&>
      onPatchChecked;

  // presetResult 0 proceeds; any other value fails the run before any patch.
  // Synchronous mode blocks until the run is over and returns its outcome.
  bool Start(const Utf8String& runName, const std::vector<PatchInstallContext>& patches,
             int presetResult, const Utf8String& installFolder, bool asynchronous);
  bool Pause(bool on);
  // Without noWait, blocks until the worker has finished.
  bool Cancel(bool noWait);
  // On a finished run: succeeded tells the outcome and a failure's codes are
  // put into the calling thread's error ring.
  bool GetResult(bool& succeeded);
  // Leaves both unchanged unless the phase is Checking to Finished.
  void GetProgress(float& check, float& apply);
  int GetPhase();
  unsigned GetCurrentIndex();
  bool IsBusy();

 private:
  std::unique_ptr<PatchInstallImpl> impl_;
};

}  // namespace Component::Patch
