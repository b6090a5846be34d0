/*
 * Sha1 gathers input in a 64-byte block, passes whole blocks straight from the caller's buffer to
 * the active Sha1Engine compressor, and keeps the message's bit count in two 32-bit halves. Result
 * pads only on its first call and writes the same digest on later ones. A code stored in
 * corrupted_ is returned by every later Input and Result until Reset. Any non-empty Input after
 * Result stores kStateError.
 */
#include "component/patch/diravor/sha1.h"

#include <algorithm>
#include <cstring>

#include "component/patch/diravor/sha1_engine.h"

namespace Component::Patch::DiRavor {
namespace {

constexpr int kBlockSize = 64;
// The 64-bit big-endian bit length fills bytes 56 to 63 of the last block.
constexpr int kLengthOffset = 56;

}  // namespace

void Sha1::Reset() {
  hash_[0] = 0x67452301u;
  hash_[1] = 0xEFCDAB89u;
  hash_[2] = 0x98BADCFEu;
  hash_[3] = 0x10325476u;
  hash_[4] = 0xC3D2E1F0u;
  lengthLow_ = 0;
  lengthHigh_ = 0;
  index_ = 0;
  std::memset(block_, 0, sizeof block_);
  computed_ = 0;
  corrupted_ = 0;
}

int Sha1::Input(const void* bytes, size_t length) {
  if (length == 0) return kSuccess;
  if (!bytes) return kNull;
  if (computed_) {
    corrupted_ = kStateError;
    return kStateError;
  }
  if (corrupted_) return corrupted_;
  // An overflow is reported at once, not only by the calls after it.
  if (!AddLength(length)) {
    corrupted_ = kInputTooLong;
    return corrupted_;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (index_ > 0) {
    const size_t run = std::min<size_t>(length, kBlockSize - index_);
    std::memcpy(block_ + index_, p, run);
    index_ += int(run);
    p += run;
    length -= run;
    if (index_ < kBlockSize) return kSuccess;
    ProcessBlock();
  }
  // Whole blocks go straight from the caller's buffer; the same digest as
  // copying them through the block one byte at a time.
  const size_t blocks = length / kBlockSize;
  Sha1Engine::Active()(hash_, p, blocks);
  p += blocks * kBlockSize;
  length -= blocks * kBlockSize;
  std::memcpy(block_, p, length);
  index_ = int(length);
  return kSuccess;
}

bool Sha1::AddLength(size_t bytes) {
  const uint64_t bits = uint64_t(lengthHigh_) << 32 | lengthLow_;
  // Dividing the room left by 8, instead of multiplying bytes by 8, means the check itself cannot
  // overflow: with bits = 2^64 - 16, 1 byte is allowed and 2 are refused.
  if (bytes > (~uint64_t(0) - bits) / 8) return false;
  const uint64_t total = bits + uint64_t(bytes) * 8;
  lengthLow_ = uint32_t(total);
  lengthHigh_ = uint32_t(total >> 32);
  return true;
}

int Sha1::Result(uint8_t digest[kDigestSize]) {
  if (!digest) return kNull;
  if (corrupted_) return corrupted_;
  if (!computed_) {
    Pad();
    std::memset(block_, 0, sizeof block_);
    lengthLow_ = 0;
    lengthHigh_ = 0;
    computed_ = 1;
  }
  for (size_t i = 0; i < kDigestSize; ++i) digest[i] = uint8_t(hash_[i / 4] >> (8 * (3 - i % 4)));
  return kSuccess;
}

void Sha1::Pad() {
  block_[index_++] = 0x80;
  // With 55 bytes buffered, the 0x80 goes at 55 and index_ becomes 56, so the length still fits;
  // with 56 or more bytes, the length needs one more block.
  if (index_ > kLengthOffset) {
    std::memset(block_ + index_, 0, kBlockSize - index_);
    ProcessBlock();
  }
  std::memset(block_ + index_, 0, kLengthOffset - index_);
  for (int i = 0; i < 4; ++i) {
    block_[kLengthOffset + i] = uint8_t(lengthHigh_ >> (24 - 8 * i));
    block_[kLengthOffset + 4 + i] = uint8_t(lengthLow_ >> (24 - 8 * i));
  }
  ProcessBlock();
}

void Sha1::ProcessBlock() {
  Sha1Engine::Active()(hash_, block_, 1);
  index_ = 0;
}

}  // namespace Component::Patch::DiRavor
