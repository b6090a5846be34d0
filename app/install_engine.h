#pragma once

#include <vector>

#include "component/patch/patch_install_context.h"
#include "foundation/misc/utf8_string.h"

namespace App {

// The install engine as the main dialog drives it (the operations of
// Component::Patch::PatchInstall). The dialog reaches it only through this
// interface so that its behaviour can be tested with a scripted engine.
class InstallEngine {
 public:
  virtual ~InstallEngine() = default;

  virtual bool Start(const Dorn::Misc::Utf8String& runName,
                     const std::vector<Component::Patch::PatchInstallContext>& patches,
                     int presetResult, const Dorn::Misc::Utf8String& installFolder,
                     bool asynchronous) = 0;
  virtual bool Pause(bool on) = 0;
  virtual bool Cancel(bool noWait) = 0;
  virtual bool GetResult(bool& succeeded) = 0;
  virtual void GetProgress(float& check, float& apply) = 0;
  virtual int GetPhase() = 0;
  virtual unsigned GetCurrentIndex() = 0;
  virtual bool IsBusy() = 0;
};

}  // namespace App
