#pragma once
// Ed25519 signatures (RFC 8032) and the SHA-256 and GMAC that go with them,
// all computed by libgcrypt: nothing here does cryptography itself. Every
// function may be called from any thread; the library is set up on first use.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Dorn::Crypt {

class Ed25519 {
 public:
  static constexpr size_t kSeedSize = 32;
  static constexpr size_t kPublicKeySize = 32;
  static constexpr size_t kSignatureSize = 64;

  // The secret key is the 32-byte seed of RFC 8032; the public key its
  // 32-byte encoding.
  using Seed = std::array<uint8_t, kSeedSize>;
  using PublicKey = std::array<uint8_t, kPublicKeySize>;
  using Signature = std::array<uint8_t, kSignatureSize>;

  // A fresh key pair from the system's strongest random source.
  static bool Generate(Seed* seed, PublicKey* publicKey);
  static bool DerivePublicKey(const Seed& seed, PublicKey* publicKey);
  static bool Sign(const Seed& seed, const PublicKey& publicKey, const void* message, size_t length,
                   Signature* signature);
  // False for a wrong signature and for anything that is no valid key or
  // signature encoding.
  static bool Verify(const PublicKey& publicKey, const void* message, size_t length,
                     const Signature& signature);
};

// SHA-256 over bytes fed in pieces.
class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;
  using Digest = std::array<uint8_t, kDigestSize>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t length);
  // The digest of everything fed since construction or the last Finish;
  // starts over afterwards.
  Digest Finish();

 private:
  void* handle_ = nullptr;
};

// GMAC (AES-256) under a key drawn at construction and never shown: a tag
// that whoever does not hold the object cannot predict, so two byte strings
// with equal tags under one object are the same bytes. Each tag needs its own
// number (the nonce): never ask twice for the same number.
class SecretMac {
 public:
  static constexpr size_t kTagSize = 16;
  using Tag = std::array<uint8_t, kTagSize>;

  SecretMac();
  ~SecretMac();
  SecretMac(const SecretMac&) = delete;
  SecretMac& operator=(const SecretMac&) = delete;

  // False when the library refused (the object is then unusable).
  bool Compute(uint64_t number, const void* data, size_t length, Tag* tag);

 private:
  void* handle_ = nullptr;
};

}  // namespace Dorn::Crypt
