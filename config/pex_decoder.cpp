#include "config/pex_decoder.h"

#include <algorithm>

#include "config/pex_format.h"

namespace Config::Pex {
namespace {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // False when the stream holds fewer than count more bits.
  bool Read(int count, uint32_t& value) {
    if (bytes_.size() * 8 - bit_ < static_cast<size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++bit_) {
      value |= static_cast<uint32_t>((bytes_[bit_ / 8] >> (bit_ % 8)) & 1u) << i;
    }
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t bit_ = 0;
};

// ASCII only: the runtime locale is switched to the user's language before loading.
uint8_t AsciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool HasMagic(std::span<const uint8_t> blob) {
  if (blob.size() < sizeof kMagic) return false;
  for (size_t i = 0; i < sizeof kMagic; ++i) {
    if (AsciiLower(blob[i]) != AsciiLower(static_cast<uint8_t>(kMagic[i]))) return false;
  }
  return true;
}

uint32_t ReadLength(std::span<const uint8_t> blob) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(blob[kLengthOffset + i]) << (8 * i);
  return n;
}

// Fills out (already sized) from the token stream; false if the stream runs dry.
bool Decode(BitReader& reader, std::vector<uint8_t>& out) {
  size_t produced = 0;
  uint32_t flag = 0;
  while (produced < out.size()) {
    if (!reader.Read(1, flag)) return false;
    if (flag == 0) {
      uint32_t byte = 0;
      if (!reader.Read(8, byte)) return false;
      out[produced++] = static_cast<uint8_t>(byte);
      continue;
    }
    uint32_t index = 0;
    uint32_t length = 0;
    if (!reader.Read(kOffsetBits, index) || !reader.Read(kLengthBits, length)) return false;
    // Source position index + produced counts the zero window in front of the output.
    size_t from = index + produced;
    const size_t end = std::min(out.size(), produced + length + kMinMatch);
    for (; produced < end; ++produced, ++from) {
      out[produced] = from < kWindowSize ? 0 : out[from - kWindowSize];
    }
  }
  return true;
}

}  // namespace

bool PexUnpack(std::span<const uint8_t> blob, std::vector<uint8_t>& out) {
  out.clear();
  if (!HasMagic(blob) || blob.size() < kMinBlobSize) return false;
  const uint32_t n = ReadLength(blob);
  const std::span<const uint8_t> stream = blob.subspan(std::min(blob.size(), kHeaderSize));
  // Every token takes at least one bit per byte it yields; a longer claim is damage,
  // and refusing it here avoids allocating for it.
  if (n > stream.size() * 8) return false;
  out.resize(n);
  BitReader reader(stream);
  if (!Decode(reader, out)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace Config::Pex
