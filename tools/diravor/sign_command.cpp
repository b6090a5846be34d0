// diravor sign PATCH --key SECRET_FILE: appends the signature chunk to an
// unsigned patch once the whole patch has read well.

#include <cstdio>
#include <string>

#include "component/patch/diravor/patch_signature.h"
#include "tools/diravor/commands.h"

int Tools::Diravor::SignCommand(const Arguments& args) {
  using namespace Component::Patch::DiRavor;
  constexpr const char* kUsage = "sign PATCH --key SECRET_FILE";
  if (args.size() != 3 || args[1] != "--key") return UsageError(kUsage);
  SecretSeed seed;
  PublicKey key;
  std::string failure;
  if (!ReadSecretKeyFile(Dorn::Misc::Utf8String(args[2]), &seed, &key, &failure)) {
    std::fprintf(stderr, "diravor sign: %s %s\n", args[2].c_str(), failure.c_str());
    return 1;
  }
  const bool ok = SignPatchFile(Dorn::Misc::Utf8String(args[0]), seed, key, &failure);
  seed.fill(0);
  if (!ok) {
    std::fprintf(stderr, "diravor sign: %s %s\n", args[0].c_str(), failure.c_str());
    return 1;
  }
  std::printf("%s: signed by key %s\n", args[0].c_str(), KeyIdText(KeyIdOf(key)).c_str());
  return 0;
}
