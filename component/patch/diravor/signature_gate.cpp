#include "component/patch/diravor/signature_gate.h"

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

void SignatureGate::BeginCheck() {
  applying_ = false;
  tags_.clear();
  scanner_.Finish();
}

int SignatureGate::RefusalCode(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kTrusted:
      return 0;
    case SignatureVerdict::kUnsigned:
      return Dorn::Error::kPatchUnsigned;
    case SignatureVerdict::kUnknownKey:
      return Dorn::Error::kSignerUnknown;
    case SignatureVerdict::kBadSignature:
      break;
  }
  return Dorn::Error::kSignatureInvalid;
}

bool SignatureGate::EndCheck() {
  const int code = RefusalCode(CheckSignature(scanner_.Finish(), keys_));
  if (code == 0) return true;
  Dorn::Error::AddError(code);
  return false;
}

void SignatureGate::BeginApply() { applying_ = true; }

bool SignatureGate::OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) {
  const uint64_t index = offset / DiRavorFile::kReadAheadSize;
  if (size == 0) {
    // The end of the file: in the apply pass, where the checked patch ended.
    if (!applying_ || index == tags_.size()) return true;
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  Dorn::Crypt::SecretMac::Tag tag;
  if (!mac_.Compute(index, data, size, &tag)) {
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  if (!applying_) {
    tags_.push_back(tag);
    return scanner_.OnSegment(offset, data, size);
  }
  // A patch that grew since the check has segments no tag stands for.
  if (index >= tags_.size() || tags_[index] != tag) {
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  return true;
}

}  // namespace Component::Patch::DiRavor
