/*
 * Checks the Ed25519 signer against the RFC 8032 vectors, then checks fresh key pairs, malformed
 * input, SHA-256 hashing in pieces and SecretMac tags. Each vector runs as its own parameterised
 * case named after the vector. That case derives the key from the seed, signs and verifies, then
 * makes three single changes that verification must reject. Hex text becomes fixed arrays through
 * ArrayFromHex, and results are compared as lowercase hex from ToHex, so expected strings must be
 * lowercase.
 */
#include "foundation/crypt/ed25519.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/crypt/oracle_test_support.h"

namespace Dorn::Crypt {
namespace {

using Testing::FromHex;
using Testing::ToHex;

template <typename Array>
Array ArrayFromHex(const std::string& hex) {
  const std::vector<uint8_t> bytes = FromHex(hex);
  Array array{};
  // Hex of the wrong length records a failure here but still yields an array: extra bytes are
  // dropped and missing ones stay zero, so the copy never runs past either buffer.
  EXPECT_EQ(bytes.size(), array.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), array.size()), array.begin());
  return array;
}

// One test vector as hex text; message may be empty, which FromHex turns into a zero-length
// buffer.
struct Vector {
  const char* name;
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"empty", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"one_byte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"two_bytes", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Vector& vector, std::ostream* out) { *out << vector.name; }

class Ed25519VectorTest : public testing::TestWithParam<Vector> {};

TEST_P(Ed25519VectorTest, SignsVerifiesAndDerivesAsTheRfcSays) {
  const Vector& v = GetParam();
  const auto seed = ArrayFromHex<Ed25519::Seed>(v.seed);
  const auto publicKey = ArrayFromHex<Ed25519::PublicKey>(v.publicKey);
  const std::vector<uint8_t> message = FromHex(v.message);

  Ed25519::PublicKey derived{};
  // The derived key is only compared with the vector's key; signing below takes the vector's key,
  // so a wrong derivation fails just this expectation.
  ASSERT_TRUE(Ed25519::DerivePublicKey(seed, &derived));
  EXPECT_EQ(ToHex(derived.data(), derived.size()), v.publicKey);

  Ed25519::Signature signature{};
  ASSERT_TRUE(Ed25519::Sign(seed, publicKey, message.data(), message.size(), &signature));
  EXPECT_EQ(ToHex(signature.data(), signature.size()), v.signature);
  EXPECT_TRUE(Ed25519::Verify(publicKey, message.data(), message.size(), signature));

  // One flipped bit anywhere makes it fail.
  Ed25519::Signature flipped = signature;
  // Byte 40 lies in the second 32-byte half of the 64-byte signature.
  flipped[40] ^= 0x01;
  EXPECT_FALSE(Ed25519::Verify(publicKey, message.data(), message.size(), flipped));
  // The same signature over the message plus one zero byte must fail, so the message length is
  // bound into the check.
  std::vector<uint8_t> longer = message;
  longer.push_back(0);
  EXPECT_FALSE(Ed25519::Verify(publicKey, longer.data(), longer.size(), signature));
  Ed25519::PublicKey otherKey = publicKey;
  otherKey[0] ^= 0x80;
  EXPECT_FALSE(Ed25519::Verify(otherKey, message.data(), message.size(), signature));
}

// Case names come from Vector::name, so those names must stay valid gtest identifiers: letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rfc8032, Ed25519VectorTest, testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ed25519Test, GeneratedPairsSignAndDiffer) {
  Ed25519::Seed seedA{}, seedB{};
  Ed25519::PublicKey keyA{}, keyB{};
  // Two Generate calls must give different seeds and keys, and a signature made with pair A must
  // verify only under key A.
  ASSERT_TRUE(Ed25519::Generate(&seedA, &keyA));
  ASSERT_TRUE(Ed25519::Generate(&seedB, &keyB));
  EXPECT_NE(seedA, seedB);
  EXPECT_NE(keyA, keyB);
  const std::string message = "patch digest";
  Ed25519::Signature signature{};
  ASSERT_TRUE(Ed25519::Sign(seedA, keyA, message.data(), message.size(), &signature));
  EXPECT_TRUE(Ed25519::Verify(keyA, message.data(), message.size(), signature));
  EXPECT_FALSE(Ed25519::Verify(keyB, message.data(), message.size(), signature));
}

TEST(Ed25519Test, GarbageKeyOrSignatureIsRefusedNotCrashed) {
  Ed25519::PublicKey notAPoint;
  notAPoint.fill(0xff);
  Ed25519::Signature zeros{};
  // Verify must answer false, not crash, for a key of all 0xff bytes paired with an all-zero
  // signature.
  EXPECT_FALSE(Ed25519::Verify(notAPoint, "x", 1, zeros));
}

TEST(Sha256Test, MatchesFips180ExamplesInPieces) {
  Sha256 hash;
  // Feeding abc as a and then bc must give the one-shot digest of abc, so Update keeps partial
  // input between calls.
  hash.Update("a", 1);
  hash.Update("bc", 2);
  const Sha256::Digest abc = hash.Finish();
  EXPECT_EQ(ToHex(abc.data(), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Finish starts over.
  const Sha256::Digest empty = hash.Finish();
  EXPECT_EQ(ToHex(empty.data(), empty.size()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SecretMacTest, TagsFollowDataAndNumberAndKey) {
  SecretMac mac;
  SecretMac other;
  const std::string data(1000, 'd');
  std::string changed = data;
  changed[999] = 'e';
  SecretMac::Tag first{}, again{}, ofChanged{}, ofNumber{}, ofOther{};
  // Same instance, number and data give the same tag; changing the last of 1000 bytes, the number
  // 7 to 8, or the instance must each change it, so two default-constructed SecretMac objects must
  // not produce equal tags.
  ASSERT_TRUE(mac.Compute(7, data.data(), data.size(), &first));
  ASSERT_TRUE(mac.Compute(7, data.data(), data.size(), &again));
  ASSERT_TRUE(mac.Compute(7, changed.data(), changed.size(), &ofChanged));
  ASSERT_TRUE(mac.Compute(8, data.data(), data.size(), &ofNumber));
  ASSERT_TRUE(other.Compute(7, data.data(), data.size(), &ofOther));
  EXPECT_EQ(first, again);
  EXPECT_NE(first, ofChanged);
  EXPECT_NE(first, ofNumber);
  EXPECT_NE(first, ofOther);
}

}  // namespace
}  // namespace Dorn::Crypt
