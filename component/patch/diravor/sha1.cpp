#include "component/patch/diravor/sha1.h"

#include <algorithm>
#include <cstring>

namespace Component::Patch::DiRavor {
namespace {

constexpr int kBlockSize = 64;
constexpr int kLengthOffset = 56;

uint32_t RotateLeft(uint32_t x, int bits) { return x << bits | x >> (32 - bits); }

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
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0 && !corrupted_) {
        // Whole runs up to the end of the block are copied at once; the bit
        // count is kept exactly as if the bytes came one at a time.
        const size_t run = std::min<size_t>(length, kBlockSize - index_);
        std::memcpy(block_ + index_, p, run);
        index_ += int(run);
        p += run;
        length -= run;
        const uint64_t bits = (uint64_t(lengthHigh_) << 32 | lengthLow_) + uint64_t(run) * 8;
        if (bits < uint64_t(run) * 8) corrupted_ = kInputTooLong;
        lengthLow_ = uint32_t(bits);
        lengthHigh_ = uint32_t(bits >> 32);
        if (index_ == kBlockSize) ProcessBlock();
    }
    // An overflow is reported at once, not only by the calls after it.
    return corrupted_;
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
    static constexpr uint32_t kConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block_[4 * t]) << 24 | uint32_t(block_[4 * t + 1]) << 16 | uint32_t(block_[4 * t + 2]) << 8 |
               block_[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = hash_[0], b = hash_[1], c = hash_[2], d = hash_[3], e = hash_[4];
    for (int t = 0; t < 80; ++t) {
        const int group = t / 20;
        const uint32_t f = group == 0 ? (b & c) | (~b & d)            // Ch
                           : group == 2 ? (b & c) | (b & d) | (c & d)  // Maj
                                        : b ^ c ^ d;                   // Parity
        const uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + kConstants[group];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    hash_[0] += a;
    hash_[1] += b;
    hash_[2] += c;
    hash_[3] += d;
    hash_[4] += e;
    index_ = 0;
}

}  // namespace Component::Patch::DiRavor
