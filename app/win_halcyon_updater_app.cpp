#include "app/win_halcyon_updater_app.h"

#include <cstdio>
#include <vector>

#include "app/main_dlg.h"
#include "app/message_resources.h"
#include "app/trusted_keys.h"
#include "config/argument_block.h"
#include "config/installation_settings.h"
#include "config/message_table.h"
#include "config/update_state.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/path.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace App {

using Dorn::Misc::Utf8String;

WinHalcyonUpdaterApp::WinHalcyonUpdaterApp(ViewFactory viewFactory)
    : viewFactory_(std::move(viewFactory)) {}

WinHalcyonUpdaterApp::~WinHalcyonUpdaterApp() { ReleaseInstanceMutex(); }

int WinHalcyonUpdaterApp::Run(const Utf8String& commandLine) {
  if (!commandLine.IsEmpty()) commandLine_ = commandLine;
  // Every failure before the dialog exists ends the run silently: the
  // language and its texts are not known yet.
  if (Initialise()) {
    std::unique_ptr<Platform::Ui::DialogView> view = viewFactory_();
    CMainDlg dialog(repository_, installDir_, patchList_, versionFile_, storeDir_);
    if (view && dialog.Create(*view)) {
      view->Show();
      RunOutcome outcome;
      outcome.endCode = view->RunLoop();
      if (outcome.endCode == kEndSucceeded) LaunchFollowUp();
      outcome.version = ReadVersionReached(versionFile_);
      outcome.codes = dialog.GetReportedCodes();
      ReportOutcome(outcome);
    }
  }
  ReleaseInstanceMutex();
  return 0;
}

// The exit code stays 0 whatever happened; a launcher reads the outcome from
// standard error or from the status file it asked for.
void WinHalcyonUpdaterApp::ReportOutcome(const RunOutcome& outcome) {
  std::fprintf(stderr, "%s\n", FinalLine(outcome).c_str());
  std::string statusFile;
  if (Platform::GetEnvironmentValue("HALCYON_STATUS_FILE", &statusFile) && !statusFile.empty() &&
      !Config::WriteStatusFile(Utf8String(statusFile), StatusFileText(outcome))) {
    std::fprintf(stderr, "halcyon-updater: cannot write the status file %s\n", statusFile.c_str());
  }
}

bool WinHalcyonUpdaterApp::Initialise() {
  // Fails closed: an instance lock that cannot be taken for any reason (an
  // unusable folder, a planted file) ends this run as a second instance
  // would, since two updaters on one install mix their files.
  if (instanceMutex_.Create(kInstanceMutexName, Platform::NamedObject::Owner::kThisUser) !=
      Platform::NamedObject::CreateResult::Created) {
    return false;
  }
  if (!ReadArguments()) return false;
  // A program whose path cannot be told trusts nothing rather than everything.
  std::string programPath;
  Platform::GetExecutablePath(&programPath);
  InstallTrustedKeysBeside(programPath);
  Config::SetInstallDirectory(installDir_);
  const int language = Config::GetLanguage();
  if (language < 0) return false;
  Config::ApplyLocale(language);
  Config::RegisterMessageResources(&ProgramMessageResources(), Config::kMessageResourceIds);
  Config::LoadMessages(language);
  return true;
}

bool WinHalcyonUpdaterApp::ReadArguments() {
  Config::ArgumentBlock block;
  if (!block.Parse(commandLine_.ToStdString())) return false;
  repository_ = block.Get("Repository");
  installDir_ = block.Get("InstallDir");
  patchList_ = block.Get("PatchList");
  versionFile_ = block.Get("VersionFile");
  storeDir_ = block.Get("StoreDir");
  rebootModule_ = block.Get("RebootModule");
  rebootArgs_ = block.Get("RebootArgs");
  return true;
}

bool WinHalcyonUpdaterApp::LaunchFollowUp() {
  if (rebootModule_.IsEmpty() || !Dorn::File::IsFile(rebootModule_)) return false;
  // A bare file name has no folder of its own: it starts in the current one.
  const Utf8String folder = Dorn::File::HasSeparator(rebootModule_)
                                ? Dorn::File::GetDirectoryWithSeparator(rebootModule_)
                                : Utf8String();
  std::vector<Utf8String> tokens;
  Config::ArgumentBlock::SplitTokens(rebootArgs_, "\" ", tokens);
  Config::ArgumentBlock block;
  block.SetTokenPairs(tokens);
  return Platform::SpawnDetached(rebootModule_.ToStdString(), {block.Serialize()},
                                 folder.ToStdString());
}

void WinHalcyonUpdaterApp::ReleaseInstanceMutex() { instanceMutex_.Close(); }

}  // namespace App
