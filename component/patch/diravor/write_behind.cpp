#include "component/patch/diravor/write_behind.h"

#include <algorithm>
#include <cstring>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

WriteBehind::WriteBehind(TemporaryFileWriter& writer)
    : writer_(writer),
      ring_("write behind", kPieceSize, [this](uint64_t, const unsigned char* data, uint32_t size) {
        return writer_.Write(data, size);
      }) {}

void WriteBehind::Begin(Dorn::File::LargeFile* file, TemporaryFileWriter::Contents contents) {
  Drain();
  writer_.Begin(file, contents);
  // Whatever a failure left queued belongs to the file before.
  filled_ = 0;
  ring_.Reset();
}

bool WriteBehind::Write(const void* data, uint32_t length) {
  if (!ring_.Threaded()) return writer_.Write(data, length);
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    unsigned char* slot = ring_.NextSlot();
    if (slot == nullptr) return Failed();
    const uint32_t take = std::min(length, kPieceSize - filled_);
    std::memcpy(slot + filled_, bytes, take);
    filled_ += take;
    bytes += take;
    length -= take;
    if (filled_ == kPieceSize) {
      filled_ = 0;
      if (!ring_.Queue(kPieceSize)) return Failed();
    }
  }
  // An earlier piece's failure shows here, as it would have on this thread.
  return ring_.NextSlot() != nullptr || Failed();
}

bool WriteBehind::Drain() {
  if (!ring_.Threaded()) return true;
  if (filled_ > 0) {
    ring_.Queue(filled_);
    filled_ = 0;
  }
  return ring_.Drain() || Failed();
}

bool WriteBehind::Finish(uint8_t* digest) {
  // The writing side is idle now: the writer is the caller's again.
  return Drain() && writer_.Finish(digest);
}

bool WriteBehind::Failed() {
  ring_.Drain();
  Dorn::Error::RestoreErrors(ring_.FailureCodes());
  return false;
}

}  // namespace Component::Patch::DiRavor
