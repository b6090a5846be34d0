#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "component/patch/apply.h"
#include "component/patch/apply_check_result.h"
#include "component/patch/patch_install_context.h"
#include "foundation/misc/utf8_string.h"
#include "foundation/thread/thread.h"

namespace Component::Patch {

class PatchInstall;

// The install engine: walks the patch list on its worker thread, one
// DiRavorApply per patch, and turns the applier's listener calls into the
// owner's notifications and progress figures. The owner's thread and the
// worker share only the phase and the run control, changed by
// compare-exchange; the figures are single relaxed stores.
class PatchInstallImpl : public Dorn::Thread::Thread {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  enum RunControl : int32_t {
    kReady = 0,
    kRunning = 1,
    kEnded = 2,
    kCancelRequested = 3,
    kCancelled = 4,
  };

  explicit PatchInstallImpl(PatchInstall* owner);
  ~PatchInstallImpl() override;

  bool Start(const Utf8String& runName, const std::vector<PatchInstallContext>& patches,
             int presetResult, const Utf8String& installFolder, bool asynchronous);
  bool Pause(bool on);
  bool Cancel(bool noWait);
  bool GetResult(bool& succeeded);
  void GetProgress(float& check, float& apply) const;
  int32_t GetPhase() const;
  uint32_t GetCurrentIndex() const;
  bool IsBusy() const;

 protected:
  bool OnStart() override;
  int RunOnce() override;
  void OnEnd() override;

 private:
  void RunPatches();
  // Checks and applies the current patch; throws a code to end the run.
  void InstallCurrentPatch();
  void BindListeners();
  void ResetPatchCounters();
  void RebuildWeights();
  // Spins until the phase changes from `from` to `to`, waiting out a pause;
  // a stop request of the thread cancels the run instead.
  void WaitToChangePhase(int32_t from, int32_t to);
  void EndRunControl();
  // Saves the worker's codes for GetResult, then lets the owner see Finished.
  void FinishWithErrors();
  double PatchPercent(uint32_t reported) const;
  float OverallPercent(double patchPercent) const;
  const PatchInstallContext& CurrentPatch() const;

  // Listeners bound on each applier; the last argument is the applier's
  // user data, unused here.
  bool OnPatchHeader(unsigned entryCount, void* userData);
  bool OnCancelQuery(void* userData);
  bool OnEntryApply(const Utf8String& path, void* userData);
  void OnEntryApplied(const Utf8String& path, bool resolved, unsigned long long size,
                      long long fileSizeChange, long long diskSizeChange, void* userData);
  bool OnEntryCheck(const Utf8String& path, void* userData);
  void OnEntryChecked(const Utf8String& path, bool resolved, unsigned long long size,
                      long long fileSizeChange, long long diskSizeChange, void* userData);
  bool OnCheckResult(const ApplyCheckResult& result, void* userData);

  PatchInstall* owner_;
  std::unique_ptr<Apply> applier_;
  std::atomic<int32_t> phase_{0};
  std::atomic<int32_t> runControl_{kReady};
  int32_t savedPhase_ = 0;
  Utf8String runName_;
  std::vector<PatchInstallContext> patches_;
  int32_t presetResult_ = -1;
  Utf8String installFolder_;
  std::vector<float> weights_;
  std::atomic<float> overallApplyProgress_{0.0f};
  std::atomic<float> overallCheckProgress_{0.0f};
  std::atomic<uint32_t> currentIndex_{0};
  uint32_t entryTotal_ = 0;
  uint32_t appliedCount_ = 0;
  float patchApplyProgress_ = 0.0f;
  std::set<Utf8String> unresolvedEntries_;
  uint32_t checkedCount_ = 0;
  float patchCheckProgress_ = 0.0f;
  std::deque<int> storedErrors_;
};

}  // namespace Component::Patch
