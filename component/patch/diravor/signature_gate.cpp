#include "component/patch/diravor/signature_gate.h"

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

SignatureGate::SignatureGate(const TrustedKeys& keys) : keys_(keys) {}

// The hasher goes first: its thread uses the scanner and the mac.
SignatureGate::~SignatureGate() { hasher_.reset(); }

void SignatureGate::BeginCheck() {
  hasher_.reset();
  applying_ = false;
  tags_.clear();
  scanner_.Finish();
  hasher_ = std::make_unique<SegmentHasher>(mac_, scanner_);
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
  const bool hashed = hasher_ != nullptr && hasher_->Finish(&tags_);
  hasher_.reset();
  if (!hashed) {
    tags_.clear();
    Dorn::Error::AddError(Dorn::Error::kPatchChanged);
    return false;
  }
  const int code = RefusalCode(CheckSignature(scanner_.Finish(), keys_));
  if (code == 0) return true;
  tags_.clear();
  Dorn::Error::AddError(code);
  return false;
}

void SignatureGate::BeginApply() {
  // A check pass that did not end well left no tags: nothing gets through.
  hasher_.reset();
  applying_ = true;
}

bool SignatureGate::OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) {
  if (!applying_) {
    // The end of the file has nothing to hash.
    if (size == 0 || (hasher_ != nullptr && hasher_->Add(data, size))) return true;
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  const uint64_t index = offset / DiRavorFile::kReadAheadSize;
  // The end of the file must be where the checked patch ended.
  if (size == 0) {
    if (index == tags_.size()) return true;
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  Dorn::Crypt::SecretMac::Tag tag;
  // A patch that grew since the check has segments no tag stands for.
  if (index >= tags_.size() || !mac_.Compute(index, data, size, &tag) || tags_[index] != tag) {
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  return true;
}

}  // namespace Component::Patch::DiRavor
