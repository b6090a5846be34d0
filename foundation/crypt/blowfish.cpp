/*
 * Implements the Blowfish key schedule and 64-bit block cipher, plus ECB processing of byte
 * buffers. Each object holds an 18-word P array and four 256-word S-boxes. The constructor loads
 * these from kBlowfishInitialTables, and Init rebuilds them from a key. After that, the const
 * block and buffer methods only read the tables. Encrypt and Decrypt copy the input to the output,
 * then transform each whole 8-byte block through ProcessBuffer, with each 32-bit half loaded
 * little-endian.
 */
#include "foundation/crypt/blowfish.h"

#include <cstring>
#include <utility>

#include "foundation/crypt/blowfish_tables.h"

namespace Dorn::Crypt {
namespace {

// One P word per round, plus two for the final XORs.
constexpr size_t kPWords = Blowfish::kRounds + 2;
constexpr size_t kSWords = 4 * 256;
// The initial table holds the P words first, then all S-box words.
static_assert(kPWords == kBlowfishPWords && kPWords + kSWords == kBlowfishTableWords);

uint32_t LoadLittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittleEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

Blowfish::Blowfish() {
  std::memcpy(p_, kBlowfishInitialTables, sizeof p_);
  std::memcpy(s_, kBlowfishInitialTables + kPWords, sizeof s_);
}

void Blowfish::Init(const void* key, size_t length) {
  *this = Blowfish();
  const auto* bytes = static_cast<const uint8_t*>(key);
  // A null or empty key skips key mixing; the tables are still re-encrypted below.
  if (bytes && length > 0) {
    size_t next = 0;
    for (uint32_t& p : p_) {
      uint32_t word = 0;
      // Key bytes enter each word most significant first and wrap around, so a 3-byte key k0 k1 k2
      // makes the first word k0 k1 k2 k0.
      for (int i = 0; i < 4; ++i, next = (next + 1) % length) word = word << 8 | bytes[next];
      p ^= word;
    }
  }
  // Starts from an all-zero block. Each encryption uses the tables as updated so far, and its
  // output replaces the next two words, P first and then every S-box in order.
  uint32_t left = 0, right = 0;
  auto fill = [&](uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; i += 2) {
      EncryptBlock(left, right);
      words[i] = left;
      words[i + 1] = right;
    }
  };
  fill(p_, kPWords);
  fill(&s_[0][0], kSWords);
}

uint32_t Blowfish::F(uint32_t x) const {
  // Sums wrap modulo 2^32. The most significant byte indexes s_[0].
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 255]) ^ s_[2][(x >> 8) & 255]) + s_[3][x & 255];
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < kRounds; ++i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  // Undoes the swap from the last round before the final XORs with p_[16] and p_[17].
  std::swap(l, r);
  right = r ^ p_[kRounds];
  left = l ^ p_[kRounds + 1];
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Runs the subkeys in reverse, from p_[17] down to p_[2], then finishes with p_[1] and p_[0].
  for (int i = kRounds + 1; i > 1; --i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  right = r ^ p_[1];
  left = l ^ p_[0];
}

void Blowfish::ProcessBuffer(const void* source, void* destination, size_t length,
                             BlockFunction block) const {
  if (length == 0) return;
  // memmove: callers may hand overlapping ranges.
  if (source != destination) std::memmove(destination, source, length);
  auto* bytes = static_cast<uint8_t*>(destination);
  // Only whole blocks are transformed. With length 13, bytes 8 to 12 are copied but left as they
  // are.
  for (size_t offset = 0; offset + 8 <= length; offset += 8) {
    uint32_t left = LoadLittleEndian32(bytes + offset);
    uint32_t right = LoadLittleEndian32(bytes + offset + 4);
    (this->*block)(left, right);
    StoreLittleEndian32(bytes + offset, left);
    StoreLittleEndian32(bytes + offset + 4, right);
  }
}

void Blowfish::Encrypt(const void* source, void* destination, size_t length) const {
  ProcessBuffer(source, destination, length, &Blowfish::EncryptBlock);
}

void Blowfish::Decrypt(const void* source, void* destination, size_t length) const {
  ProcessBuffer(source, destination, length, &Blowfish::DecryptBlock);
}

}  // namespace Dorn::Crypt
