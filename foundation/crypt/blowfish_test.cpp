/*
 * Checks the Blowfish cipher against the published test vectors, its own buffer rules and, when
 * available, the openssl tool. The block functions change two 32-bit halves in place, while the
 * buffer operations read each 8-byte block as two little-endian halves, so vectors first pass
 * through BigEndianWord or SwapHalves. The buffer tests show that only whole blocks are
 * enciphered, each on its own, that in-place and separate output agree, and that a second Init
 * replaces the key.
 */
#include "foundation/crypt/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypt/blowfish_tables.h"
#include "foundation/crypt/oracle_test_support.h"

namespace Dorn::Crypt {
namespace {

using Testing::CommandOutput;
using Testing::FromHex;
using Testing::RandomBytes;
using Testing::ToHex;

// Assembles four bytes from offset with the first byte highest, as the published vectors are
// written: the bytes 4E F9 97 45 give 0x4EF99745.
uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// Published vectors are written big-endian; the buffer operations read each
// half little-endian, so reverse every 4-byte group to convert.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> bytes) {
  // The i + 4 bound leaves any tail shorter than four bytes untouched; every caller here passes
  // whole 8-byte blocks.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
  return bytes;
}

// Returns the cipher by value after Init, so each test gets its own keyed instance.
Blowfish Keyed(const std::vector<uint8_t>& key) {
  Blowfish cipher;
  cipher.Init(key.data(), key.size());
  return cipher;
}

// The build-time tables start and end where the published ones do; the
// published vectors and the OpenSSL comparison below check them through
// the cipher.
TEST(BlowfishTablesTest, PublishedAnchorWords) {
  EXPECT_EQ(kBlowfishInitialTables[0], 0x243F6A88u);                        // P[0]
  EXPECT_EQ(kBlowfishInitialTables[kBlowfishPWords], 0xD1310BA6u);          // S0[0]
  EXPECT_EQ(kBlowfishInitialTables[kBlowfishTableWords - 1], 0x3AC372E6u);  // S3[255]
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published Blowfish test vectors (fixed 8-byte keys, then the variable key
// length set over F0E1D2C3B4A5968778695A4B3C2D1E0F).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
    {"F0E1D2C3B4", "FEDCBA9876543210", "B39E44481BDB1E6E"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
};

class BlowfishVectorTest : public testing::TestWithParam<Vector> {};

TEST_P(BlowfishVectorTest, BlockFunctions) {
  const Blowfish cipher = Keyed(FromHex(GetParam().key));
  const auto plain = FromHex(GetParam().plain);
  const auto expected = FromHex(GetParam().cipher);
  // Each published block splits into two big-endian halves, the form that EncryptBlock and
  // DecryptBlock change in place on a const cipher.
  uint32_t left = BigEndianWord(plain, 0), right = BigEndianWord(plain, 4);
  cipher.EncryptBlock(left, right);
  EXPECT_EQ(left, BigEndianWord(expected, 0));
  EXPECT_EQ(right, BigEndianWord(expected, 4));
  cipher.DecryptBlock(left, right);
  EXPECT_EQ(left, BigEndianWord(plain, 0));
  EXPECT_EQ(right, BigEndianWord(plain, 4));
}

TEST_P(BlowfishVectorTest, BufferOperationsUseLittleEndianHalves) {
  const Blowfish cipher = Keyed(FromHex(GetParam().key));
  // The buffer form of the vector: each 4-byte half is reversed, so 01 23 45 67 becomes 67 45 23
  // 01 and the cipher reads the published half.
  const auto plain = SwapHalves(FromHex(GetParam().plain));
  std::vector<uint8_t> out(8);
  cipher.Encrypt(plain.data(), out.data(), out.size());
  // Comparing hex strings makes a mismatch print readable bytes; the expected buffer gets the same
  // per-half reversal.
  EXPECT_EQ(ToHex(out), ToHex(SwapHalves(FromHex(GetParam().cipher))));
  cipher.Decrypt(out.data(), out.data(), out.size());
  EXPECT_EQ(out, plain);
}

// Test names join the key and plaintext hex; every key in kVectors differs, so the names are
// unique and purely alphanumeric, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Published, BlowfishVectorTest, testing::ValuesIn(kVectors),
                         [](const testing::TestParamInfo<Vector>& info) {
                           return std::string("Key") + info.param.key + "Plain" + info.param.plain;
                         });

TEST(BlowfishTest, ZeroKeyZeroBlockBytes) {
  const Blowfish cipher = Keyed(std::vector<uint8_t>(8, 0));
  uint8_t block[8] = {};
  cipher.Encrypt(block, block, sizeof block);
  // The first vector's ciphertext 4EF99745 6198DD78 with each half reversed, as the buffer
  // operations write it.
  const uint8_t expected[8] = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
  EXPECT_EQ(0, std::memcmp(block, expected, 8));
}

class BlowfishBufferTest : public testing::Test {
 protected:
  const std::string key_ = "/r3t7kw2pn.q";
  Blowfish cipher_ = Keyed(std::vector<uint8_t>(key_.begin(), key_.end()));
  std::mt19937 rng_{7};
};

TEST_F(BlowfishBufferTest, OnlyWholeBlocksChange) {
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 23u}) {
    const auto plain = RandomBytes(rng_, length);
    std::vector<uint8_t> out(length);
    cipher_.Encrypt(plain.data(), out.data(), length);
    // Bytes past the last whole block must be copied unchanged: for length 23, whole is 16, and
    // bytes 16 to 22 must match the input.
    const size_t whole = length / 8 * 8;
    for (size_t block = 0; block < whole; block += 8)
      EXPECT_NE(0, std::memcmp(out.data() + block, plain.data() + block, 8)) << length;
    EXPECT_TRUE(std::equal(out.begin() + whole, out.end(), plain.begin() + whole)) << length;
  }
}

TEST_F(BlowfishBufferTest, EcbBlocksAreIndependent) {
  auto plain = RandomBytes(rng_, 8);
  // Appending the first eight bytes to themselves gives two identical blocks, which ECB must
  // encipher identically.
  plain.insert(plain.end(), plain.begin(), plain.end());
  std::vector<uint8_t> out(16);
  cipher_.Encrypt(plain.data(), out.data(), 16);
  EXPECT_EQ(0, std::memcmp(out.data(), out.data() + 8, 8));
}

TEST_F(BlowfishBufferTest, DecryptInvertsEncryptForEveryLength) {
  // Lengths 0 to 40 cover up to five whole blocks with every tail size, each run through a
  // separate output buffer and in place.
  for (size_t length = 0; length <= 40; ++length) {
    const auto plain = RandomBytes(rng_, length);
    std::vector<uint8_t> separate(length);
    cipher_.Encrypt(plain.data(), separate.data(), length);
    std::vector<uint8_t> inPlace = plain;
    cipher_.Encrypt(inPlace.data(), inPlace.data(), length);
    EXPECT_EQ(separate, inPlace) << length;
    std::vector<uint8_t> back(length);
    cipher_.Decrypt(separate.data(), back.data(), length);
    EXPECT_EQ(back, plain) << length;
    cipher_.Decrypt(inPlace.data(), inPlace.data(), length);
    EXPECT_EQ(inPlace, plain) << length;
  }
}

TEST_F(BlowfishBufferTest, ReInitReplacesTheKey) {
  // Init on a cipher already keyed with another key must leave no trace of that key: the result
  // equals the fixture's cipher under key_ alone.
  Blowfish cipher = Keyed(FromHex("0011223344556677"));
  cipher.Init(key_.data(), key_.size());
  const auto plain = RandomBytes(rng_, 16);
  std::vector<uint8_t> a(16), b(16);
  cipher.Encrypt(plain.data(), a.data(), 16);
  cipher_.Encrypt(plain.data(), b.data(), 16);
  EXPECT_EQ(a, b);
}

// The key is cycled over the 72 bytes of the P-array, so bytes beyond 72 do
// not count and an empty key acts like a key of zero bytes.
TEST(BlowfishKeyTest, KeyLengthEdges) {
  std::mt19937 rng(3);
  auto longKey = RandomBytes(rng, 80);
  // Indexes 75 and 71 straddle the 72-byte limit: changing byte 75 must not alter the output,
  // while changing byte 71 must.
  auto otherTail = longKey;
  otherTail[75] ^= 0x55;
  auto changedInside = longKey;
  changedInside[71] ^= 0x55;
  // Packs both enciphered halves of a zero block into one 64-bit value, so whole results compare
  // in a single check.
  auto encipherZero = [](const Blowfish& cipher) {
    uint32_t left = 0, right = 0;
    cipher.EncryptBlock(left, right);
    return uint64_t(left) << 32 | right;
  };
  EXPECT_EQ(encipherZero(Keyed(longKey)), encipherZero(Keyed(otherTail)));
  EXPECT_NE(encipherZero(Keyed(longKey)), encipherZero(Keyed(changedInside)));
  Blowfish empty;
  empty.Init(nullptr, 0);
  EXPECT_EQ(encipherZero(empty), encipherZero(Keyed({0})));
}

TEST(BlowfishOracleTest, MatchesOpenSsl) {
  // Enciphers one zero block under a zero key only to learn whether openssl offers Blowfish, which
  // needs the legacy provider.
  const std::string probe =
      "printf '\\0\\0\\0\\0\\0\\0\\0\\0' | openssl enc -bf-ecb -provider legacy -provider default"
      " -nopad -K 00000000000000000000000000000000 > /dev/null";
  if (!CommandOutput(probe)) GTEST_SKIP() << "openssl with Blowfish not available";
  std::mt19937 rng(11);
  for (size_t blocks : {1u, 2u, 5u, 32u}) {
    const auto key = RandomBytes(rng, 16);
    const auto plain = RandomBytes(rng, blocks * 8);
    // openssl reads big-endian halves, so the plaintext is reversed per half before piping. Python
    // prints the raw ciphertext as hex. -nopad suits inputs of whole blocks.
    const auto reference = CommandOutput(
        Testing::EmitBytesCommand(SwapHalves(plain)) +
        " | openssl enc -bf-ecb -provider legacy -provider default -nopad -K " + ToHex(key) +
        " | python3 -c 'import sys; print(sys.stdin.buffer.read().hex())'");
    ASSERT_TRUE(reference);
    std::vector<uint8_t> ours(plain.size());
    Keyed(key).Encrypt(plain.data(), ours.data(), ours.size());
    EXPECT_EQ(ToHex(SwapHalves(ours)), *reference) << "key " << ToHex(key);
  }
}

}  // namespace
}  // namespace Dorn::Crypt
