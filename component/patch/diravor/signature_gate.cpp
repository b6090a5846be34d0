#include "component/patch/diravor/signature_gate.h"

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

SignatureGate::SignatureGate(const TrustedKeys& keys) : keys_(keys) {}

// The threads go first: they use the scanner, the mac and the tags.
SignatureGate::~SignatureGate() {
  checker_.reset();
  hasher_.reset();
}

void SignatureGate::BeginCheck() {
  checker_.reset();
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
  checker_.reset();
  applying_ = true;
}

bool SignatureGate::NextSegment(DiRavorFile& file, uint64_t, const unsigned char** data,
                                uint32_t* size) {
  if (applying_) {
    // The file was opened since the last segment: a checker reads it from its start.
    if (checker_ == nullptr) checker_ = std::make_unique<SegmentChecker>(file, mac_, tags_);
    return checker_->Next(data, size);
  }
  // The check pass reads each segment straight into the hashing ring and
  // parses it there; the hasher only reads it.
  unsigned char* const slot = hasher_ != nullptr ? hasher_->NextSlot() : nullptr;
  if (slot == nullptr) {
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  if (!file.ReadSegment(slot, size)) return false;
  // The end of the file has nothing to hash.
  if (*size > 0 && !hasher_->Queue(*size)) {
    Dorn::Error::SetError(Dorn::Error::kPatchChanged);
    return false;
  }
  *data = slot;
  return true;
}

void SignatureGate::LeaveFile() { checker_.reset(); }

}  // namespace Component::Patch::DiRavor
