#pragma once
// Signed patches. A signed patch is an ordinary patch followed by one "SIGN"
// chunk (key id, Ed25519 signature) that covers every byte before it. What
// the key signs is a short message naming the key, the number of covered
// bytes and their SHA-256, so a patch of any size is hashed once as it is
// read and never held in memory.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/diravor_format.h"
#include "foundation/crypt/ed25519.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

using PublicKey = Dorn::Crypt::Ed25519::PublicKey;
using SecretSeed = Dorn::Crypt::Ed25519::Seed;
using KeyId = std::array<uint8_t, kKeyIdSize>;
using Signature = Dorn::Crypt::Ed25519::Signature;

// The first 8 bytes of the key's SHA-256: names the key in a signature, so an
// updater may trust several keys at once (an old and a new one).
KeyId KeyIdOf(const PublicKey& key);
std::string KeyIdText(const KeyId& id);

// The bytes the key signs for a patch whose first `length` bytes hash to `digest`.
std::string SignedMessage(const KeyId& id, uint64_t length,
                          const Dorn::Crypt::Sha256::Digest& digest);

// The whole "SIGN" chunk, framing and checksum included.
std::string EncodeSignatureChunk(const KeyId& id, const Signature& signature);

// A set of public keys that may sign patches.
class TrustedKeys {
 public:
  // False when the key is there already.
  bool Add(const PublicKey& key);
  // Null when no key of the set has this id.
  const PublicKey* Find(const KeyId& id) const;
  bool IsEmpty() const { return keys_.empty(); }
  size_t GetCount() const { return keys_.size(); }

  // A set whose key file could not be read: it trusts nothing, and every
  // patch is refused rather than applied unchecked.
  void MarkUnusable() { unusable_ = true; }
  bool IsUnusable() const { return unusable_; }

  // The set the applier asks signatures of. Empty (the default): patches are
  // applied signed or not, as ever. Installed once at start-up, before any
  // patch is applied; tests use ScopedTrustedKeys.
  static const TrustedKeys& Installed();
  static void Install(const TrustedKeys& keys);

 private:
  std::vector<PublicKey> keys_;
  bool unusable_ = false;
};

class ScopedTrustedKeys {
 public:
  explicit ScopedTrustedKeys(const TrustedKeys& keys);
  ~ScopedTrustedKeys();
  ScopedTrustedKeys(const ScopedTrustedKeys&) = delete;
  ScopedTrustedKeys& operator=(const ScopedTrustedKeys&) = delete;

 private:
  TrustedKeys previous_;
};

// Key files are text. A public key file holds one key a line,
// "ed25519 <64 hex digits>"; empty lines and lines starting with '#' are
// skipped. A secret key file holds the one line "ed25519-secret <64 hex
// digits>" (the seed). On failure `failure` says why in words.
bool ReadPublicKeyFile(const Dorn::Misc::Utf8String& path, TrustedKeys* keys, std::string* failure);
bool ReadSecretKeyFile(const Dorn::Misc::Utf8String& path, SecretSeed* seed, PublicKey* key,
                       std::string* failure);
// A fresh pair. The secret file is created readable by its owner only and
// never replaces anything at its name (a link there is not followed); the
// public file is created the same way but readable by all.
bool WriteKeyPair(const Dorn::Misc::Utf8String& secretPath,
                  const Dorn::Misc::Utf8String& publicPath, KeyId* id, std::string* failure);

// Appends the "SIGN" chunk to an unsigned patch, once the whole patch read
// well (every chunk whole, every checksum right).
bool SignPatchFile(const Dorn::Misc::Utf8String& path, const SecretSeed& seed, const PublicKey& key,
                   std::string* failure);

// What the end of a patch says about its signature, taken while the patch is
// read: hashes every byte except the last chunk-sized stretch, which it keeps
// to see at the end whether it is a "SIGN" chunk.
class SignatureScanner : public SegmentObserver {
 public:
  struct Result {
    bool isSigned = false;
    KeyId keyId{};
    Signature signature{};
    // The bytes the signature covers (all of them for an unsigned patch).
    uint64_t coveredLength = 0;
    Dorn::Crypt::Sha256::Digest coveredDigest{};
  };

  bool OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) override;
  // Once the whole patch was read; starts over afterwards.
  Result Finish();

 private:
  Dorn::Crypt::Sha256 hash_;
  uint64_t hashed_ = 0;
  std::array<unsigned char, kSignatureChunkSize> tail_{};
  size_t tailSize_ = 0;
};

enum class SignatureVerdict { kTrusted, kUnsigned, kUnknownKey, kBadSignature };

SignatureVerdict CheckSignature(const SignatureScanner::Result& result, const TrustedKeys& keys);

}  // namespace Component::Patch::DiRavor
