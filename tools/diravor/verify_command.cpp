// diravor verify PATCH [--trusted-key PUBLIC_FILE]...: walks the patch with
// the reader's default handlers, which verify every chunk and skip entry
// data. With trusted keys the patch must also carry a signature of one of
// them, checked as the updater checks it, with the updater's codes.

#include <cstdio>
#include <string>

#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/patch_signature.h"
#include "component/patch/diravor/signature_gate.h"
#include "foundation/error/error.h"
#include "tools/diravor/commands.h"

int Tools::Diravor::VerifyCommand(const Arguments& given) {
  using namespace Component::Patch::DiRavor;
  constexpr const char* kUsage = "verify PATCH [--trusted-key PUBLIC_FILE]...";
  Arguments args = given;
  TrustedKeys keys;
  int status = 0;
  if (!TakeTrustedKeys(&args, &keys, &status)) return status == 2 ? UsageError(kUsage) : status;
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) return UsageError(kUsage);
  const std::string& patch = args[0];
  SignatureScanner scanner;
  DiRavorReader reader;
  reader.SetSegmentObserver(&scanner);
  if (!reader.Read(Dorn::Misc::Utf8String(patch), nullptr)) return ReportErrors({patch, ""});
  const SignatureScanner::Result result = scanner.Finish();
  if (keys.IsEmpty()) {
    std::printf("%s: ok, %s\n", patch.c_str(),
                result.isSigned
                    ? ("signed by key " + KeyIdText(result.keyId) + " (not checked)").c_str()
                    : "unsigned");
    return 0;
  }
  const SignatureVerdict verdict = CheckSignature(result, keys);
  if (verdict != SignatureVerdict::kTrusted) {
    Dorn::Error::SetError(SignatureGate::RefusalCode(verdict));
    return ReportErrors({patch, ""});
  }
  std::printf("%s: ok, signed by trusted key %s\n", patch.c_str(), KeyIdText(result.keyId).c_str());
  return 0;
}
