#pragma once
// Holds a patch back from the applier unless a trusted key signed it, and
// then lets through only the bytes that were verified. The check pass reads
// the whole patch anyway: the gate hashes what it reads for the signature and
// keeps a secret-keyed tag of every segment, on a second thread (see
// SegmentHasher). The apply pass reads the patch again from the store, where
// it may have been swapped or rewritten since; each segment must match its
// tag before the reader sees any byte of it.

#include <memory>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/patch_signature.h"
#include "component/patch/diravor/segment_hasher.h"
#include "foundation/crypt/ed25519.h"

namespace Component::Patch::DiRavor {

class SignatureGate : public SegmentObserver {
 public:
  // `keys` must outlive the gate.
  explicit SignatureGate(const TrustedKeys& keys);
  ~SignatureGate() override;
  SignatureGate(const SignatureGate&) = delete;
  SignatureGate& operator=(const SignatureGate&) = delete;

  // Before the check pass; starts the hashing thread.
  void BeginCheck();
  // After a check pass that read the whole patch: true when a trusted key
  // signed it; otherwise records why: kPatchUnsigned, kSignerUnknown or
  // kSignatureInvalid of Dorn::Error.
  bool EndCheck();
  // Before the apply pass. A segment that differs from the one checked fails
  // the read with Dorn::Error::kPatchChanged recorded.
  void BeginApply();

  bool OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) override;

  // The code that refuses a patch with this verdict; 0 for kTrusted.
  static int RefusalCode(SignatureVerdict verdict);

 private:
  const TrustedKeys& keys_;
  bool applying_ = false;
  SignatureScanner scanner_;
  Dorn::Crypt::SecretMac mac_;
  // Set during the check pass only; it holds the scanner and the mac then.
  std::unique_ptr<SegmentHasher> hasher_;
  // One tag per segment of the checked patch, in file order, once the check
  // pass ended well.
  std::vector<Dorn::Crypt::SecretMac::Tag> tags_;
};

}  // namespace Component::Patch::DiRavor
