// diravor check: the check pass of an apply, without the apply pass.

#include "component/patch/diravor/diravor_apply.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {
namespace {

// Keeps the check's verdict and refuses the apply pass.
bool KeepVerdict(const Component::Patch::ApplyCheckResult& result, void* userData) {
  *static_cast<bool*>(userData) = result.applyResult;
  return false;
}

}  // namespace

int CheckCommand(const Arguments& args) {
  // An empty INSTALL_DIR names no directory.
  if (args.size() != 2 || args[1].empty()) return UsageError("check PATCH INSTALL_DIR");
  Component::Patch::DiRavor::DiRavorApply applier{Dorn::Misc::Utf8String(args[0]),
                                                  Dorn::Misc::Utf8String(args[1]), -1, -1};
  applier.onCheckResult.Bind(KeepVerdict);
  bool applicable = false;
  applier.Run(1, &applicable);
  // A failed check leaves its reasons in the ring.
  return applicable ? 0 : ReportErrors({args[0], args[1]});
}

}  // namespace Tools::Diravor
