#pragma once

#include <functional>
#include <memory>

#include "app/run_outcome.h"
#include "foundation/misc/utf8_string.h"
#include "platform/named_object.h"
#include "platform/ui/dialog_view.h"

namespace App {

constexpr const char* kInstanceMutexName = "0D4BC2D8-B245-4e3a-BC65-566BE27B31A7";

// The process around the main dialog: one instance at a time, the argument
// block read into seven values, the user's language chosen, the dialog run,
// and the follow-on module started when every patch was applied.
class WinHalcyonUpdaterApp {
 public:
  using Utf8String = Dorn::Misc::Utf8String;
  using ViewFactory = std::function<std::unique_ptr<Platform::Ui::DialogView>()>;

  explicit WinHalcyonUpdaterApp(ViewFactory viewFactory = Platform::Ui::MakeDialogView);
  ~WinHalcyonUpdaterApp();
  WinHalcyonUpdaterApp(const WinHalcyonUpdaterApp&) = delete;
  WinHalcyonUpdaterApp& operator=(const WinHalcyonUpdaterApp&) = delete;

  // The whole run for this command line (the parameters only); always 0.
  int Run(const Utf8String& commandLine);
  // True when the process may show its dialog.
  bool Initialise();
  // True when the stored command line held an argument block.
  bool ReadArguments();
  // True when the follow-on module was started.
  bool LaunchFollowUp();
  void ReleaseInstanceMutex();
  // One line on standard error, and the status file when HALCYON_STATUS_FILE names one.
  static void ReportOutcome(const RunOutcome& outcome);

  const Utf8String& GetRepository() const { return repository_; }
  const Utf8String& GetInstallDir() const { return installDir_; }
  const Utf8String& GetPatchList() const { return patchList_; }
  const Utf8String& GetVersionFile() const { return versionFile_; }
  const Utf8String& GetStoreDir() const { return storeDir_; }
  const Utf8String& GetRebootModule() const { return rebootModule_; }
  const Utf8String& GetRebootArgs() const { return rebootArgs_; }
  void SetCommandLine(const Utf8String& commandLine) { commandLine_ = commandLine; }

 private:
  Utf8String repository_;
  Utf8String installDir_;
  Utf8String patchList_;
  Utf8String versionFile_;
  Utf8String storeDir_;
  Utf8String rebootModule_;
  Utf8String rebootArgs_;
  Platform::NamedObject instanceMutex_;
  Utf8String commandLine_;

  ViewFactory viewFactory_;
};

}  // namespace App
