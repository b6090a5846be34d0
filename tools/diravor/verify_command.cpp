// diravor verify PATCH: walks the patch with the reader's default handlers,
// which verify every chunk and skip entry data.

#include <cstdio>

#include "component/patch/diravor/diravor_reader.h"
#include "tools/diravor/commands.h"

int Tools::Diravor::VerifyCommand(const Arguments& args) {
  if (args.size() != 1) return UsageError("verify PATCH");
  Component::Patch::DiRavor::DiRavorReader reader;
  if (!reader.Read(Dorn::Misc::Utf8String(args[0]), nullptr)) return ReportErrors();
  std::printf("%s: ok\n", args[0].c_str());
  return 0;
}
