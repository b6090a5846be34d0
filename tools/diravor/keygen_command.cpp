// diravor keygen SECRET_FILE PUBLIC_FILE: a fresh Ed25519 key pair for
// signing patches. The secret file is readable by its owner only; neither
// file replaces anything already at its name.

#include <cstdio>
#include <string>

#include "component/patch/diravor/patch_signature.h"
#include "tools/diravor/commands.h"

int Tools::Diravor::KeygenCommand(const Arguments& args) {
  if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0] == args[1]) {
    return UsageError("keygen SECRET_FILE PUBLIC_FILE");
  }
  Component::Patch::DiRavor::KeyId id;
  std::string failure;
  if (!Component::Patch::DiRavor::WriteKeyPair(Dorn::Misc::Utf8String(args[0]),
                                               Dorn::Misc::Utf8String(args[1]), &id, &failure)) {
    std::fprintf(stderr, "diravor keygen: %s\n", failure.c_str());
    return 1;
  }
  std::printf("key id %s\n", Component::Patch::DiRavor::KeyIdText(id).c_str());
  return 0;
}
