// diravor apply: checks and applies a patch to an install directory.

#include "component/patch/diravor/diravor_apply.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {

int ApplyCommand(const Arguments& args) {
  // An empty INSTALL_DIR names no directory.
  if (args.size() != 2 || args[1].empty()) return UsageError("apply PATCH INSTALL_DIR");
  Component::Patch::DiRavor::DiRavorApply applier{Dorn::Misc::Utf8String(args[0]),
                                                  Dorn::Misc::Utf8String(args[1]), -1, -1};
  return applier.Run(1, nullptr) ? 0 : ReportErrors();
}

}  // namespace Tools::Diravor
