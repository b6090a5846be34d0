#pragma once

#include <cstddef>
#include <cstdint>

namespace Dorn::Crypt {

// Blowfish block cipher. The buffer operations run ECB over whole 8-byte
// blocks with each 32-bit half read little-endian; a trailing partial block
// is left as it is.
class Blowfish {
 public:
  // Starts from the unkeyed initial tables; call Init before use.
  Blowfish();

  // Key schedule. Keys longer than 72 bytes only use their first 72 bytes;
  // an empty key leaves the initial tables unmixed with key bytes.
  void Init(const void* key, size_t length);

  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // Copies source to destination (when they differ), then enciphers or
  // deciphers the destination in place.
  void Encrypt(const void* source, void* destination, size_t length) const;
  void Decrypt(const void* source, void* destination, size_t length) const;

  static constexpr int kRounds = 16;

 private:
  using BlockFunction = void (Blowfish::*)(uint32_t&, uint32_t&) const;

  uint32_t F(uint32_t x) const;
  void ProcessBuffer(const void* source, void* destination, size_t length,
                     BlockFunction block) const;

  uint32_t p_[kRounds + 2];
  uint32_t s_[4][256];
};

}  // namespace Dorn::Crypt
