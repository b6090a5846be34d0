// diravor apply: checks and applies a patch to an install directory.

#include "component/patch/diravor/diravor_apply.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {

// With --trusted-key the patch is applied as the updater applies it under
// those keys: only when one of them signed it.
int ApplyCommand(const Arguments& given) {
  constexpr const char* kUsage = "apply PATCH INSTALL_DIR [--trusted-key PUBLIC_FILE]...";
  Arguments args = given;
  Component::Patch::DiRavor::TrustedKeys keys;
  int status = 0;
  if (!TakeTrustedKeys(&args, &keys, &status)) return status == 2 ? UsageError(kUsage) : status;
  // An empty INSTALL_DIR names no directory.
  if (args.size() != 2 || args[1].empty()) return UsageError(kUsage);
  Component::Patch::DiRavor::ScopedTrustedKeys trusted(keys);
  Component::Patch::DiRavor::DiRavorApply applier{Dorn::Misc::Utf8String(args[0]),
                                                  Dorn::Misc::Utf8String(args[1]), -1, -1};
  return applier.Run(Component::Patch::Apply::kModeCheckThenApply, nullptr)
             ? 0
             : ReportErrors({args[0], args[1]});
}

}  // namespace Tools::Diravor
