// diravor apply: checks and applies a patch to an install directory.

#include <cstdio>
#include <deque>

#include "component/patch/diravor/diravor_apply.h"
#include "foundation/error/error.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {

void PrintErrors() {
    std::deque<int> codes;
    Dorn::Error::CopyErrors(codes);
    for (int code : codes) std::fprintf(stderr, "Error %d\n", code);
}

int ApplyCommand(const Arguments& args) {
    if (args.size() != 2) return UsageError("apply PATCH INSTALL_DIR");
    Component::Patch::DiRavor::DiRavorApply applier(Dorn::Misc::Utf8String(args[0]),
                                                    Dorn::Misc::Utf8String(args[1]), -1, -1);
    if (applier.Run(1, nullptr)) return 0;
    PrintErrors();
    return 1;
}

}  // namespace Tools::Diravor
