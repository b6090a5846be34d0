/*
 * Packs LSB-first bit fields into a growing byte vector; literal and match tokens are both written
 * through WriteBits.
 */
#include "config/pex_bit_writer.h"

#include <stdexcept>

#include "config/pex_format.h"

namespace Config::Pex {

void PexBitWriter::WriteBits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++bitCount_) {
    // A zero byte is appended at each byte boundary, so unused high bits of the last byte stay 0.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(1u << (bitCount_ % 8));
  }
}

void PexBitWriter::WriteLiteral(uint8_t byte) {
  WriteBits(0, 1);
  WriteBits(byte, 8);
}

void PexBitWriter::WriteMatch(size_t distance, size_t length) {
  if (distance < 1 || distance > kWindowSize || length < kMinMatch || length > kMaxMatch) {
    throw std::invalid_argument("match out of range");
  }
  WriteBits(1, 1);
  // Distance 4096 stores I = 0 through the modulo, and distance 1 stores 4095.
  WriteBits(static_cast<uint32_t>((kWindowSize - distance) % kWindowSize), kOffsetBits);
  WriteBits(static_cast<uint32_t>(length - kMinMatch), kLengthBits);
}

}  // namespace Config::Pex
