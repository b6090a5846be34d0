#include "app/main_dlg.h"

#include <deque>

#include "app/dialog_text.h"
#include "app/error_report.h"
#include "app/patch_install_engine.h"
#include "component/patch/patch_install.h"
#include "config/installation_settings.h"
#include "config/update_state.h"
#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/large_file.h"
#include "foundation/file/local_file.h"

namespace App {

using Component::Patch::ApplyCheckResult;
using Component::Patch::PatchInstallContext;
using Dorn::Misc::Utf8String;
using Platform::Ui::DialogView;

namespace {

constexpr int kBarRange = 1000;
constexpr size_t kMessageBufferChars = 1024;

bool IsRunning(int phase) {
  return phase == Component::Patch::kPhaseChecking || phase == Component::Patch::kPhaseApplying;
}

}  // namespace

CMainDlg::EngineFactory CMainDlg::DefaultEngineFactory() { return MakePatchInstallEngine; }

CMainDlg::CMainDlg(const Utf8String& repository, const Utf8String& installDir,
                   const Utf8String& patchList, const Utf8String& versionFile,
                   const Utf8String& storeDir, EngineFactory engineFactory)
    : repository_(repository),
      installDir_(installDir),
      patchList_(patchList),
      versionFile_(versionFile),
      storeDir_(storeDir),
      engineFactory_(std::move(engineFactory)) {}

// The engine's worker calls back into this object, so it is stopped first.
CMainDlg::~CMainDlg() {
  if (engine_ && engine_->IsBusy()) engine_->Cancel(false);
  engine_.reset();
}

bool CMainDlg::Create(DialogView& view) {
  view_ = &view;
  return view.Create(*this);
}

void CMainDlg::OnInitDialog() {
  title_ = MessageText(kMessageTitle);
  if (Config::IsLatest()) title_ += " LATEST";
  view_->SetTitle(title_);
  view_->SetCancelText(MessageText(kMessageCancelButton));
  // Not the window's template texts: a bar at 0 labelled "100.0 %" would be a wrong figure.
  view_->SetMessage(Utf8String());
  view_->SetPercentText(DialogView::Bar::Check, PercentLabel(0));
  view_->SetPercentText(DialogView::Bar::Apply, PercentLabel(0));
  if (RunPreChecks()) {
    view_->StartTimer(kTimerPeriodMs);
  } else {
    EndWithFailure();
  }
}

bool CMainDlg::RunPreChecks() {
  using Dorn::Error::AddError;
  using Dorn::Error::SetError;
  if (!Dorn::File::IsDirectory(installDir_)) {
    SetError(Dorn::Error::kNoInstallDir);
    return false;
  }
  if (!Dorn::File::IsFile(patchList_)) {
    SetError(Dorn::Error::kNoPatchList);
    return false;
  }
  if (!LoadPatchList()) {
    AddError(Dorn::Error::kPatchListLoad);
    return false;
  }
  // Patch files an interrupted run had applied but not yet deleted.
  Config::DeleteLeftAppliedPatches(patchList_, patches_);
  if (!Dorn::File::IsFile(versionFile_)) {
    SetError(Dorn::Error::kNoVersionFile);
    return false;
  }
  if (!Config::UpdateStateFilesAreRegular(versionFile_, patchList_)) {
    SetError(Dorn::Error::kUpdateStateNotRegular);
    return false;
  }
  // A marker left by an interrupted run is accepted: this run resumes it.
  if (!Config::CreateUpdateMarker(versionFile_) && !Config::UpdateMarkerExists(versionFile_)) {
    SetError(Dorn::Error::kUpdateMarker);
    return false;
  }
  view_->SetBarRange(DialogView::Bar::Check, 0, kBarRange);
  view_->SetBarRange(DialogView::Bar::Apply, 0, kBarRange);
  return true;
}

bool CMainDlg::LoadPatchList() {
  Dorn::File::LocalFile list;
  if (!list.Open(patchList_, "rt", 0)) {
    Dorn::Error::SetError(Dorn::Error::kPatchListOpen);
    return false;
  }
  patches_.clear();
  Utf8String line;
  while (list.ReadLine(line)) {
    while (!line.IsEmpty() && (line.GetData()[line.GetByteLength() - 1] == '\n' ||
                               line.GetData()[line.GetByteLength() - 1] == '\r')) {
      line.PopBack();
    }
    if (line.IsEmpty()) break;  // an empty line ends the list
    Dorn::File::LargeFile patch;
    uint64_t size = 0;
    if (!patch.Open(line, "rb", 0) || !patch.GetSize(&size)) {
      Dorn::Error::SetError(Dorn::Error::kPatchOpen);
      return false;
    }
    patches_.emplace_back(line, size);
  }
  list.Close();
  return true;
}

void CMainDlg::OnTimer() {
  if (engineState_ == 0) {
    StartEngine();
    return;
  }
  float check = 0;
  float apply = 0;
  engine_->GetProgress(check, apply);
  UpdateDisplay(engine_->GetPhase(), check, apply, engine_->GetCurrentIndex());
  if (engine_->IsBusy()) return;
  bool succeeded = false;
  if (engine_->GetResult(succeeded) && succeeded) {
    End(kEndSucceeded);
  } else {
    EndWithFailure();
  }
}

void CMainDlg::StartEngine() {
  // While the game holds its lock nothing else happens; the next tick looks again.
  if (gameLock_.Create(kGameLockName) == Platform::NamedObject::CreateResult::AlreadyExists) {
    view_->SetMessage(MessageText(kMessageWaitingForGame));
    return;
  }
  engine_ = engineFactory_(*this);
  if (!engine_->Start(repository_, patches_, 0, installDir_, true)) {
    EndWithFailure();
    return;
  }
  float check = 0;
  float apply = 0;
  engine_->GetProgress(check, apply);
  UpdateDisplay(engine_->GetPhase(), check, apply, engine_->GetCurrentIndex());
  engineState_ = 1;
  view_->SetCancelAvailable(true);
}

void CMainDlg::UpdateDisplay(int phase, float check, float apply, unsigned index) {
  if (phase != shownPhase_ || static_cast<int>(index) != shownIndex_) {
    shownPhase_ = phase;
    shownIndex_ = static_cast<int>(index);
    if (phase == Component::Patch::kPhasePaused) return;
    Utf8String message;
    // The index comes from the other thread; an empty list has no patch 0.
    if (IsRunning(phase) && index < patches_.size()) {
      const int id =
          phase == Component::Patch::kPhaseChecking ? kMessageChecking : kMessageApplying;
      message = FormatText(MessageText(id), {patches_[index].displayName}, kMessageBufferChars);
    }
    view_->SetMessage(message);
  }
  // The last look at a finished run shows where it ended: the window may be
  // gone at once, but the console keeps this frame.
  if (IsRunning(phase) || phase == Component::Patch::kPhaseFinished) {
    view_->SetBarPosition(DialogView::Bar::Check, BarPosition(check));
    view_->SetBarPosition(DialogView::Bar::Apply, BarPosition(apply));
    view_->SetPercentText(DialogView::Bar::Check, PercentLabel(check));
    view_->SetPercentText(DialogView::Bar::Apply, PercentLabel(apply));
  }
}

void CMainDlg::OnCancel() {
  if (!engine_) return;
  if (!engine_->Pause(true)) return;  // only a checking or applying run can be cancelled
  const bool yes = view_->AskYesNo(MessageText(kMessageCancelQuestion), title_);
  // A window may go on ticking while its question is open; if such a tick
  // ended the run, the engine is gone and there is nothing left to cancel.
  if (!engine_) return;
  if (yes) {
    engine_->Cancel(false);
    engine_->Pause(false);
    End(kEndCancelled);
  } else {
    engine_->Pause(false);
  }
}

bool CMainDlg::OnPatchChecked(const Utf8String&, const PatchInstallContext&, unsigned,
                              const ApplyCheckResult& result) {
  checkResult_ = result;
  return result.applyResult;
}

bool CMainDlg::OnPatchDone(const Utf8String&, const PatchInstallContext& patch, unsigned index,
                           bool outcome) {
  // Unresolved entries may be resolved by a later patch, so the run goes on.
  if (!outcome) return Dorn::Error::GetNewestError() == Dorn::Error::kUnresolvedEntries;
  // The version first: stopped between the two, the list still names the
  // patch, and applying it again finds every file at its newest version. The
  // other way round, an empty list beside an old version would never mend.
  if (!Config::WriteVersionFile(versionFile_, patch.versionText)) return false;
  // The applied files are recorded before the list stops naming them: a
  // stop before they are deleted leaves the record, and the next start
  // deletes them.
  if (!Config::WriteAppliedPatchRecord(patchList_, patches_, index)) return false;
  if (!Config::WritePatchList(patchList_, patches_, index)) return false;
  if (Config::DeleteAppliedPatches(patches_, index)) Config::RemoveAppliedPatchRecord(patchList_);
  return true;
}

void CMainDlg::End(int code) {
  view_->StopTimer();
  // After a failure whose last check passed, files may be half changed: the
  // marker stays so that the next run is known to resume an update.
  if (code == kEndSucceeded || (code == kEndFailed && !checkResult_.applyResult)) {
    if (!Config::RemoveUpdateMarker(versionFile_)) {
      Dorn::Error::AddError(Dorn::Error::kMarkerRemove);
      ShowErrorReport();
      code = kEndFailed;
    }
  }
  view_->EndLoop(code);
}

void CMainDlg::EndWithFailure() {
  view_->StopTimer();
  ShowErrorReport();
  End(kEndFailed);
}

void CMainDlg::ShowErrorReport() {
  reportedCodes_.clear();
  Dorn::Error::CopyErrors(reportedCodes_);
  view_->ShowError(ErrorReportText(reportedCodes_, installDir_, checkResult_.requiredDiskSize,
                                   Config::GetLanguage()),
                   title_);
}

// A process manager's stop: Cancel answered Yes, also while the updater waits
// for the game (nothing has been changed then). A run that ended meanwhile is
// reported as it ended.
void CMainDlg::OnStopRequest() {
  if (engine_ && !engine_->Cancel(false)) {
    OnTimer();
    return;
  }
  End(kEndCancelled);
}

void CMainDlg::OnDestroy() {
  if (engine_ && engine_->IsBusy()) engine_->Cancel(false);
  view_->StopTimer();
  engine_.reset();
  gameLock_.Close();
}

}  // namespace App
