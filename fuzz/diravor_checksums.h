#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "component/patch/diravor/diravor_format.h"

namespace Fuzz {

// Rewrites the checksum of every chunk the framing reaches, so that mutated
// inputs get past the CRC checks to the code behind them. Free-space and known
// option chunks are checksummed over their fixed payload size, as they are read.
inline void FixChecksums(std::string& patch) {
  namespace D = Component::Patch::DiRavor;
  auto at = [&patch](size_t offset) { return reinterpret_cast<uint8_t*>(patch.data()) + offset; };
  for (size_t chunk = D::kMagicSize; chunk + D::kChunkHeaderSize <= patch.size();) {
    uint64_t payload = D::LoadBe32(at(chunk));
    const uint32_t tag = D::LoadBe32(at(chunk + 4));
    const size_t body = chunk + D::kChunkHeaderSize;
    if (tag == D::kTagFreeSpace) payload = D::kFreeSpacePayloadSize;
    if (tag == D::kTagOption && body + 4 <= patch.size()) {
      const uint32_t id = D::LoadBe32(at(body));
      if (id == D::kOptionIgnoreMissing || id == D::kOptionIgnoreMismatch)
        payload = D::kOptionPayloadSize;
    }
    const uint64_t end = body + payload;
    if (end + D::kChecksumSize > patch.size()) return;
    const uLong crc = crc32(crc32(0, nullptr, 0), at(chunk + 4), uInt(end - chunk - 4));
    D::StoreBe32(at(end), uint32_t(crc));
    chunk = end + D::kChecksumSize;
  }
}

}  // namespace Fuzz
