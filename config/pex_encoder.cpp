/*
 * Packs bytes into a blob with a greedy LZ pass: PexCompress walks the input once, asks
 * PexMatchFinder for the longest earlier match at each position, and sends a match through
 * PexBitWriter when it reaches kMinMatch bytes, or a literal otherwise. PexPack puts the header in
 * front of that stream.
 */
#include "config/pex_encoder.h"

#include <limits>
#include <stdexcept>

#include "config/pex_bit_writer.h"
#include "config/pex_format.h"
#include "config/pex_match_finder.h"

namespace Config::Pex {

std::vector<uint8_t> PexCompress(std::span<const uint8_t> data) {
  PexBitWriter writer;
  PexMatchFinder finder(data);
  for (size_t pos = 0; pos < data.size();) {
    const PexMatchFinder::Match match = finder.FindLongest(pos);
    if (match.length >= kMinMatch) {
      writer.WriteMatch(match.distance, match.length);
      pos += match.length;
    } else {
      writer.WriteLiteral(data[pos]);
      ++pos;
    }
  }
  return writer.Bytes();
}

std::vector<uint8_t> PexPack(std::span<const uint8_t> data) {
  if (data.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("data too long for a packed blob");
  }
  std::vector<uint8_t> blob(kMagic, kMagic + sizeof kMagic);
  const auto n = static_cast<uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<uint8_t>(n >> shift));
  // Pads the eight header bytes written so far, the magic and the length, with zeros up to
  // kHeaderSize.
  blob.resize(kHeaderSize, 0);
  const std::vector<uint8_t> stream = PexCompress(data);
  blob.insert(blob.end(), stream.begin(), stream.end());
  return blob;
}

}  // namespace Config::Pex
