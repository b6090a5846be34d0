/*
 * Runs a list of patches on a worker thread and reports each step to the owner. Start copies the
 * run's inputs and moves the phase from Idle to Starting. The worker's single RunOnce then walks
 * the list, builds one DiRavorApply per patch, and turns its listener calls into owner
 * notifications, per-patch counters and size-weighted overall percentages. The owner's thread
 * steers the worker only through phase_ (pause, resume, waits) and runControl_ (cancel), each
 * moved by compare-exchange so that a change lands only from the expected state. Each exit of the
 * worker sets phase_ to Finished, and on failure storedErrors_ holds the codes that GetResult and
 * a synchronous Start restore.
 */
#include "component/patch/patch_install_impl.h"

#include <algorithm>

#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/patch_install.h"
#include "foundation/error/error.h"
#include "platform/clock.h"

namespace Component::Patch {

namespace {

constexpr unsigned kPauseStepMs = 100;
constexpr unsigned kSynchronousPollMs = 50;
// The worker's waits are short unless the owner pauses; a brief sleep keeps
// a long pause from holding a core.
constexpr unsigned kWaitStepMs = 1;

// Returns true only when `word` held `expected` and now holds `desired`. On failure `word` is left
// as it was, so a caller can try several moves in turn, as Pause and OnStart do.
bool ChangeFrom(std::atomic<int32_t>& word, int32_t expected, int32_t desired) {
  return word.compare_exchange_strong(expected, desired);
}

// Abandons the patch with `code` as the only code in the ring.
[[noreturn]] void ThrowAlone(int code) {
  Dorn::Error::ClearErrors();
  Dorn::Error::ThrowError(code);
}

// Abandons the patch with the newest recorded code, `fallback` when none.
[[noreturn]] void ThrowNewest(int fallback) {
  if (!Dorn::Error::HasError()) Dorn::Error::AddError(fallback);
  // PopError takes the code off the ring, and RunOnce's catch records a thrown code again only
  // when the ring is then empty.
  Dorn::Error::ThrowError(Dorn::Error::PopError());
}

}  // namespace

PatchInstallImpl::PatchInstallImpl(PatchInstall* owner)
    : Thread(false, "PatchInstallImpl"), owner_(owner) {}

PatchInstallImpl::~PatchInstallImpl() {
  // The worker uses this object until it ends, so it is joined here rather
  // than by the base class, whose destructor runs after this part is gone.
  Stop();
  applier_.reset();
  // Moves runControl_ from kReady or kRunning to kEnded, so no Cancel, which needs kRunning, can
  // succeed on an engine being destroyed.
  EndRunControl();
}

bool PatchInstallImpl::Start(const Utf8String& runName,
                             const std::vector<PatchInstallContext>& patches, int presetResult,
                             const Utf8String& installFolder, bool asynchronous) {
  // The worker publishes Finished before it has fully ended, so a finished run is joined before
  // the engine goes back to Idle.
  if (ChangeFrom(phase_, kPhaseFinished, kPhaseIdle)) Join();
  // Only an Idle engine may start. A run that is still in progress gets kInstallBusy and is left
  // untouched.
  if (!ChangeFrom(phase_, kPhaseIdle, kPhaseStarting)) {
    Dorn::Error::SetError(Dorn::Error::kInstallBusy);
    return false;
  }
  runName_ = runName;
  patches_ = patches;
  presetResult_ = presetResult;
  installFolder_ = installFolder;
  // The unresolved set spans all patches of a run, so it is cleared here and never between
  // patches.
  unresolvedEntries_.clear();
  runControl_.store(kReady);
  // An empty storedErrors_ is what marks a run as succeeded, so it must be emptied before the
  // worker begins.
  storedErrors_.clear();
  overallCheckProgress_.store(0.0f, std::memory_order_relaxed);
  overallApplyProgress_.store(0.0f, std::memory_order_relaxed);
  currentIndex_.store(0, std::memory_order_relaxed);
  if (!Restart()) {
    // Back to Idle, so that a later Start can try again.
    phase_.store(kPhaseIdle);
    Dorn::Error::SetError(Dorn::Error::kInstallFailed);
    return false;
  }
  if (asynchronous) return true;
  while (IsBusy()) Platform::SleepMilliseconds(kSynchronousPollMs);
  // A Finished phase may be seen while the worker is still ending, so it is joined before its
  // saved codes are read.
  Join();
  if (storedErrors_.empty()) return true;
  // The codes were recorded on the worker, so they are copied into the calling thread's ring.
  Dorn::Error::RestoreErrors(storedErrors_);
  return false;
}

bool PatchInstallImpl::Pause(bool on) {
  // Resuming restores whichever of Checking or Applying was paused, and it fails unless the phase
  // is Paused.
  if (!on) return ChangeFrom(phase_, kPhasePaused, savedPhase_);
  // Only Checking or Applying can be paused. Starting and Finished are refused, and a second
  // Pause(true) fails because the phase is already Paused.
  if (ChangeFrom(phase_, kPhaseApplying, kPhasePaused)) {
    savedPhase_ = kPhaseApplying;
  } else if (ChangeFrom(phase_, kPhaseChecking, kPhasePaused)) {
    savedPhase_ = kPhaseChecking;
  } else {
    return false;
  }
  return true;
}

bool PatchInstallImpl::Cancel(bool noWait) {
  // A cancel is accepted only while the control is kRunning. Before OnStart, after EndRunControl,
  // or once a cancel is pending, this returns false.
  if (!ChangeFrom(runControl_, kRunning, kCancelRequested)) return false;
  if (!noWait) {
    // A paused worker never reaches its next cancel query, so the pause is lifted first. Join then
    // returns after the worker has ended. With noWait, a paused run stays paused and sees the
    // cancel only once it is resumed.
    ChangeFrom(phase_, kPhasePaused, savedPhase_);
    Join();
  }
  return true;
}

bool PatchInstallImpl::GetResult(bool& succeeded) {
  switch (GetPhase()) {
    case kPhaseIdle:
      Dorn::Error::SetError(Dorn::Error::kNoInstallRun);
      return false;
    case kPhaseFinished:
      // Success is judged from the codes saved for the run, not from the caller's ring.
      succeeded = storedErrors_.empty();
      if (!succeeded) Dorn::Error::RestoreErrors(storedErrors_);
      return true;
    default:
      Dorn::Error::SetError(Dorn::Error::kInstallBusy);
      return false;
  }
}

void PatchInstallImpl::GetProgress(float& check, float& apply) const {
  const int32_t phase = GetPhase();
  // Outside the values from kPhaseChecking to kPhaseFinished the outputs are left untouched, so
  // before any run they keep the caller's values.
  if (phase < kPhaseChecking || phase > kPhaseFinished) return;
  check = overallCheckProgress_.load(std::memory_order_relaxed);
  apply = overallApplyProgress_.load(std::memory_order_relaxed);
}

int32_t PatchInstallImpl::GetPhase() const { return phase_.load(); }

uint32_t PatchInstallImpl::GetCurrentIndex() const {
  return currentIndex_.load(std::memory_order_relaxed);
}

bool PatchInstallImpl::IsBusy() const {
  const int32_t phase = GetPhase();
  return phase != kPhaseIdle && phase != kPhaseFinished;
}

bool PatchInstallImpl::OnStart() {
  // The weights are rebuilt for each run because each Start brings a new patch list.
  RebuildWeights();
  // Start stores kReady. kEnded and kCancelled are accepted too, and any other value ends the run
  // here.
  if (ChangeFrom(runControl_, kReady, kRunning) || ChangeFrom(runControl_, kEnded, kRunning) ||
      ChangeFrom(runControl_, kCancelled, kRunning)) {
    return true;
  }
  // The loop and on-end will not run: finish here so the owner is not left
  // waiting on a run that never began.
  Dorn::Error::SetError(Dorn::Error::kInstallFailed);
  FinishWithErrors();
  return false;
}

int PatchInstallImpl::RunOnce() {
  try {
    RunPatches();
  } catch (int code) {
    // A code thrown without being recorded still marks the run as failed.
    if (!Dorn::Error::HasError()) Dorn::Error::AddError(code);
    // The applier is released before FinishWithErrors publishes Finished.
    applier_.reset();
    FinishWithErrors();
  } catch (...) {
    // Anything other than an int, such as an exception from an owner notification, ends the run
    // with kInstallFailed instead of escaping the worker.
    Dorn::Error::SetError(Dorn::Error::kInstallFailed);
    applier_.reset();
    FinishWithErrors();
  }
  return 1;  // the whole run is done in one call
}

void PatchInstallImpl::OnEnd() {
  applier_.reset();
  EndRunControl();
  // When RunOnce already finished the run, only the cleanup above applies.
  if (GetPhase() == kPhaseFinished) return;
  // The work loop ended without finishing the run (a stop request).
  if (!Dorn::Error::HasError()) Dorn::Error::SetError(Dorn::Error::kInstallFailed);
  FinishWithErrors();
}

void PatchInstallImpl::RunPatches() {
  // Start left the phase at Starting, which Pause cannot take, so this move succeeds at once.
  WaitToChangePhase(kPhaseStarting, kPhaseChecking);
  // A preset other than 0 fails a non-empty run before any patch is opened: 1 gives kPresetResult
  // and any other value gives kInstallFailed. An empty list ignores the preset and succeeds.
  if (!patches_.empty() && presetResult_ != 0) {
    ThrowAlone(presetResult_ == 1 ? Dorn::Error::kPresetResult : Dorn::Error::kInstallFailed);
  }
  for (uint32_t index = 0; index < patches_.size(); ++index) {
    // Written before any listener call of this patch, because CurrentPatch and OverallPercent read
    // it.
    currentIndex_.store(index, std::memory_order_relaxed);
    ResetPatchCounters();
    // Every patch begins in the check phase. The first is there already; a
    // later one waits out a pause taken after the previous apply pass, which
    // would otherwise leave it checking under the Applying phase.
    if (index > 0) WaitToChangePhase(kPhaseApplying, kPhaseChecking);
    InstallCurrentPatch();
  }
  // From here on no cancel query is made, so a cancel requested now has no effect. A kRunning
  // control becomes kEnded, so later Cancel calls fail.
  EndRunControl();
  // An empty list never reaches Applying, so Finished is stored directly. Otherwise the move waits
  // out a pause taken after the last apply pass.
  if (patches_.empty()) {
    phase_.store(kPhaseFinished);
  } else {
    WaitToChangePhase(kPhaseApplying, kPhaseFinished);
  }
}

void PatchInstallImpl::InstallCurrentPatch() {
  const PatchInstallContext& patch = CurrentPatch();
  const uint32_t index = GetCurrentIndex();
  // Each patch gets a fresh applier, so the listeners are bound again every time.
  applier_ = std::make_unique<DiRavor::DiRavorApply>(patch.filePath, installFolder_, -1, -1);
  BindListeners();
  // Runs both passes in one call, and between them OnCheckResult moves the phase from Checking to
  // Applying.
  const bool ok = applier_->Run(Apply::kModeCheckThenApply, nullptr);
  bool reported = ok;
  // A patch that applied but left entries unresolved is reported as not done, with
  // kUnresolvedEntries as the newest code for the owner to read.
  if (ok && !unresolvedEntries_.empty()) {
    reported = false;
    Dorn::Error::SetError(Dorn::Error::kUnresolvedEntries);
  }
  // The owner hears about every patch, failed ones included, before the run ends. A refusal throws
  // the newest code, so an applier code already in the ring wins over kPatchDoneRefused.
  if (!owner_->onPatchDone(runName_, patch, index, reported))
    ThrowNewest(Dorn::Error::kPatchDoneRefused);
  applier_.reset();
  if (!ok) ThrowNewest(Dorn::Error::kInstallFailed);
  // unresolvedEntries_ carries over between patches, so a later patch can still resolve an entry.
  // Only on the last patch does a remaining entry fail the run, with that code alone.
  if (!unresolvedEntries_.empty() && index + 1 == patches_.size()) {
    ThrowAlone(Dorn::Error::kUnresolvedEntries);
  }
}

void PatchInstallImpl::BindListeners() {
  applier_->onPatchHeader.Bind(this, &PatchInstallImpl::OnPatchHeader);
  applier_->onCancelQuery.Bind(this, &PatchInstallImpl::OnCancelQuery);
  applier_->onEntryApply.Bind(this, &PatchInstallImpl::OnEntryApply);
  applier_->onEntryApplied.Bind(this, &PatchInstallImpl::OnEntryApplied);
  applier_->onEntryCheck.Bind(this, &PatchInstallImpl::OnEntryCheck);
  applier_->onEntryChecked.Bind(this, &PatchInstallImpl::OnEntryChecked);
  applier_->onCheckResult.Bind(this, &PatchInstallImpl::OnCheckResult);
}

void PatchInstallImpl::ResetPatchCounters() {
  entryTotal_ = 0;
  appliedCount_ = 0;
  patchApplyProgress_ = 0.0f;
  checkedCount_ = 0;
  patchCheckProgress_ = 0.0f;
}

void PatchInstallImpl::RebuildWeights() {
  uint64_t total = 0;
  // Example: sizes 100, 300 and 600 give weights 0.1, 0.3 and 0.6. An empty list gives no weights
  // at all.
  for (const PatchInstallContext& patch : patches_) total += patch.fileSize;
  weights_.clear();
  for (const PatchInstallContext& patch : patches_) {
    // Patches of no size at all share the list equally.
    weights_.push_back(total == 0 ? float(1.0 / double(patches_.size()))
                                  : float(double(patch.fileSize) / double(total)));
  }
}

void PatchInstallImpl::WaitToChangePhase(int32_t from, int32_t to) {
  // A Paused phase makes the exchange fail, so this loop is also where a pause holds the worker
  // between passes and between patches.
  while (!ChangeFrom(phase_, from, to)) {
    // A stop request of the thread ends the wait by failing the run with kInstallCancelled as its
    // only code.
    if (GetState() == kStopRequested) ThrowAlone(Dorn::Error::kInstallCancelled);
    Platform::SleepMilliseconds(kWaitStepMs);
  }
}

void PatchInstallImpl::EndRunControl() {
  // kCancelRequested and kCancelled are left as they are, and the next Start resets the control to
  // kReady.
  if (!ChangeFrom(runControl_, kReady, kEnded)) ChangeFrom(runControl_, kRunning, kEnded);
}

void PatchInstallImpl::FinishWithErrors() {
  // The codes are copied before Finished is published, so a thread that sees Finished through the
  // sequentially consistent store then reads the complete codes.
  Dorn::Error::CopyErrors(storedErrors_);
  phase_.store(kPhaseFinished);
}

double PatchInstallImpl::PatchPercent(uint32_t reported) const {
  // A header that announced fewer entries than arrive must not push the
  // figures past 100.
  if (reported >= entryTotal_) return 100.0;
  return double(reported) / double(entryTotal_) * 100.0;
}

float PatchInstallImpl::OverallPercent(double patchPercent) const {
  const uint32_t index = GetCurrentIndex();
  // Earlier patches count in full and the current one by its share. Example: with weights 0.75 and
  // 0.25, two of the second patch's four entries give 75 + 0.25 × 50 = 87.5.
  double percent = double(weights_[index]) * patchPercent;
  for (uint32_t earlier = 0; earlier < index; ++earlier)
    percent += double(weights_[earlier]) * 100.0;
  // The weights are rounded to float, so their sum can miss 1 slightly, and the clamp keeps the
  // figure within 0 to 100.
  return float(std::clamp(percent, 0.0, 100.0));
}

const PatchInstallContext& PatchInstallImpl::CurrentPatch() const {
  return patches_[GetCurrentIndex()];
}

bool PatchInstallImpl::OnPatchHeader(unsigned entryCount, void*) {
  // The announced count is the denominator for both the check counter and the apply counter of
  // this patch.
  entryTotal_ = entryCount;
  owner_->onEntryCount(runName_, CurrentPatch(), GetCurrentIndex(), entryCount);
  return true;
}

bool PatchInstallImpl::OnCancelQuery(void*) {
  // A paused worker sleeps here in steps of kPauseStepMs, and a stop request of the thread ends
  // that wait.
  while (GetPhase() == kPhasePaused && GetState() != kStopRequested) {
    Platform::SleepMilliseconds(kPauseStepMs);
  }
  // The exchange makes a requested cancel take effect once. The control becomes kCancelled, and
  // the run ends with only kInstallCancelled.
  if (ChangeFrom(runControl_, kCancelRequested, kCancelled) || GetState() == kStopRequested) {
    ThrowAlone(Dorn::Error::kInstallCancelled);
  }
  return false;
}

bool PatchInstallImpl::OnEntryApply(const Utf8String& path, void*) {
  owner_->onApplyingEntry(runName_, CurrentPatch(), GetCurrentIndex(), path);
  return true;
}

void PatchInstallImpl::OnEntryApplied(const Utf8String& path, bool resolved, unsigned long long,
                                      long long, long long, void*) {
  ++appliedCount_;
  const double percent = PatchPercent(appliedCount_);
  patchApplyProgress_ = float(percent);
  overallApplyProgress_.store(OverallPercent(percent), std::memory_order_relaxed);
  // The set keeps each path's latest outcome across patches. An unresolved apply adds the path,
  // and a later resolved apply of the same path removes it.
  if (!resolved) {
    unresolvedEntries_.insert(path);
  } else {
    unresolvedEntries_.erase(path);
  }
}

bool PatchInstallImpl::OnEntryCheck(const Utf8String& path, void*) {
  owner_->onCheckingEntry(runName_, CurrentPatch(), GetCurrentIndex(), path);
  return true;
}

void PatchInstallImpl::OnEntryChecked(const Utf8String&, bool, unsigned long long, long long,
                                      long long, void*) {
  ++checkedCount_;
  const double percent = PatchPercent(checkedCount_);
  patchCheckProgress_ = float(percent);
  overallCheckProgress_.store(OverallPercent(percent), std::memory_order_relaxed);
}

bool PatchInstallImpl::OnCheckResult(const ApplyCheckResult& result, void*) {
  // The owner's answer goes back to the applier only after the phase has moved to Applying, so a
  // pause taken during the check pass holds the worker here.
  const bool answer = owner_->onPatchChecked(runName_, CurrentPatch(), GetCurrentIndex(), result);
  WaitToChangePhase(kPhaseChecking, kPhaseApplying);
  return answer;
}

}  // namespace Component::Patch
