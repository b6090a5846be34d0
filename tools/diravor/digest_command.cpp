// diravor digest FILE...: one "<sha1>  <path>" line per file, as sha1sum
// prints them, so the digest the applier computes can be checked by hand.

#include <cstdio>

#include "component/patch/diravor/file_digest.h"
#include "component/patch/diravor/sha1.h"
#include "foundation/error/error.h"
#include "tools/diravor/commands.h"

int Tools::Diravor::DigestCommand(const Arguments& args) {
  if (args.empty()) return UsageError("digest FILE...");
  int status = 0;
  for (const std::string& path : args) {
    uint8_t digest[Component::Patch::DiRavor::Sha1::kDigestSize];
    Dorn::Error::ClearErrors();
    if (!Component::Patch::DiRavor::FileDigest(Dorn::Misc::Utf8String(path), digest)) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      status = ReportErrors();
      continue;
    }
    for (uint8_t byte : digest) std::printf("%02x", byte);
    std::printf("  %s\n", path.c_str());
  }
  return status;
}
