// DiRavorReader: any file reads to an answer, true with a clean error ring or
// false with a reason, as it comes and with its checksums made right; with the
// default handlers and with handlers that take every block's data, whose pieces
// must add up to the block's size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "component/patch/diravor/diravor_reader.h"
#include "foundation/error/error.h"
#include "fuzz/diravor_checksums.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

using namespace Component::Patch::DiRavor;
using Dorn::Misc::Utf8String;

// Takes every block's data and checks the pieces against the block header.
class Taker {
 public:
  void BindTo(DiRavorReader& reader) {
    reader.onEntryBegin.Bind(this, &Taker::EntryBegin);
    reader.onBlockHeader.Bind(this, &Taker::BlockHeader);
    reader.onBlockData.Bind(this, &Taker::BlockData);
    reader.onEntryEnd.Bind(this, &Taker::EntryEnd);
  }

  void CheckEnd(bool read) const { FUZZ_CHECK(!read || (!inEntry_ && left_ == 0)); }

 private:
  int EntryBegin(const Utf8String& path, unsigned blocks, void*) {
    FUZZ_CHECK(!inEntry_);
    inEntry_ = true;
    path_ = path;
    blocksLeft_ = blocks;
    return 0;
  }
  int BlockHeader(const DeltaDataHeaderV2& header, void*) {
    FUZZ_CHECK(inEntry_ && left_ == 0 && blocksLeft_ > 0);
    --blocksLeft_;
    left_ = header.dataSize;
    return 0;
  }
  int BlockData(const unsigned char* data, unsigned size, unsigned left, void*) {
    FUZZ_CHECK(data != nullptr && uint64_t(size) + left == left_);
    left_ = left;
    return 0;
  }
  int EntryEnd(const Utf8String& path, void*) {
    FUZZ_CHECK(inEntry_ && path == path_ && blocksLeft_ == 0 && left_ == 0);
    inEntry_ = false;
    return 0;
  }

  bool inEntry_ = false;
  Utf8String path_;
  unsigned blocksLeft_ = 0;
  uint64_t left_ = 0;
};

void ReadOnce(const std::string& path, bool take) {
  Dorn::Error::ClearErrors();
  DiRavorReader reader;
  Taker taker;
  if (take) taker.BindTo(reader);
  const bool read = reader.Read(Utf8String(path), nullptr);
  FUZZ_CHECK(read != Dorn::Error::HasError());
  if (take) taker.CheckEnd(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = Fuzz::ScratchRoot().Join("patch.dvr");
  std::string patch(reinterpret_cast<const char*>(data), size);
  Fuzz::WriteFile(path, patch);
  ReadOnce(path, false);
  Fuzz::FixChecksums(patch);
  Fuzz::WriteFile(path, patch);
  ReadOnce(path, false);
  ReadOnce(path, true);
  return 0;
}
