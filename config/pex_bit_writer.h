#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Config::Pex {

// Writes the token stream of a packed blob: bits numbered from 0, bit k in bit
// (k mod 8) of byte k / 8, every field least significant bit first.
class PexBitWriter {
 public:
  // One output byte: flag 0, then the 8 bits of the byte.
  void WriteLiteral(uint8_t byte);
  // Copy of `length` (2..17) bytes starting `distance` (1..4096) bytes behind the
  // next output byte: flag 1, 12 bits I = 4096 - distance (mod 4096), 4 bits length - 2.
  void WriteMatch(size_t distance, size_t length);
  // Raw field, for streams that the encoder itself would never produce.
  void WriteBits(uint32_t value, int count);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

}  // namespace Config::Pex
