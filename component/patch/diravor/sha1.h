#pragma once

#include <cstddef>
#include <cstdint>

namespace Component::Patch::DiRavor {

// SHA-1 (FIPS 180-1) with the interface and return codes of RFC 3174.
class Sha1 {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kNull = 1;
  static constexpr int kInputTooLong = 1;  // stored as the poison value
  static constexpr int kStateError = 3;
  static constexpr size_t kDigestSize = 20;

  Sha1() { Reset(); }

  void Reset();
  // Appends bytes to the message. Returns kSuccess, kNull for a null
  // pointer, kStateError after Result, or the value that poisoned the
  // context (kInputTooLong once the bit count overflows).
  int Input(const void* bytes, size_t length);
  // Finishes the message on the first call and writes the digest.
  int Result(uint8_t digest[kDigestSize]);

 private:
  friend struct Sha1TestPeer;  // lets tests reach the 2^64-bit length limit

  // Adds the bytes to the bit length; false when it would pass 2^64 - 1.
  bool AddLength(size_t bytes);
  void ProcessBlock();
  void Pad();

  uint32_t hash_[5];
  uint32_t lengthLow_;
  uint32_t lengthHigh_;
  int index_;
  uint8_t block_[64];
  int computed_;
  int corrupted_;
};

}  // namespace Component::Patch::DiRavor
