/*
 * Checks Sha1 against published vectors, padding-edge lengths, python hashlib and sha1sum, and
 * checks its error rules: repeated Result, input after Result, null pointers and the 64-bit
 * bit-length limit. Cases that hash data run through Sha1EachRoutineTest, which pins each
 * compression routine this CPU offers as the active one and restores the earlier routine
 * afterwards. Sha1TestPeer writes the private bit counter directly, so the length limit is reached
 * without hashing 2^61 bytes.
 */
#include "component/patch/diravor/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "component/patch/diravor/sha1_engine.h"
#include "foundation/crypt/oracle_test_support.h"

namespace Component::Patch::DiRavor {

struct Sha1TestPeer {
  // Splits a 64-bit bit count into the two 32-bit halves Sha1 keeps; for example 2^32 + 8 gives
  // low 8 and high 1.
  static void SetBitLength(Sha1& sha, uint64_t bits) {
    sha.lengthLow_ = uint32_t(bits);
    sha.lengthHigh_ = uint32_t(bits >> 32);
  }
};

namespace {

using Dorn::Crypt::Testing::CommandOutput;
using Dorn::Crypt::Testing::RandomBytes;
using Dorn::Crypt::Testing::ToHex;

std::string DigestHex(Sha1& sha) {
  uint8_t digest[Sha1::kDigestSize];
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void.
  EXPECT_EQ(sha.Result(digest), Sha1::kSuccess);
  return ToHex(digest, sizeof digest);
}

// The cases that hash data run once per compression routine this CPU can
// run, with that routine pinned as the one Sha1 uses.
class Sha1EachRoutineTest : public testing::TestWithParam<Sha1Engine::Kind> {
 protected:
  void SetUp() override {
    const Sha1Engine::Function function = Sha1Engine::Get(GetParam());
    if (!function) GTEST_SKIP() << "this CPU cannot run the routine";
    Sha1Engine::SetActive(function);
  }
  void TearDown() override { Sha1Engine::SetActive(saved_); }

 private:
  // Initialised at construction, before SetUp pins anything, so TearDown puts back whatever
  // routine was active when the case began.
  const Sha1Engine::Function saved_ = Sha1Engine::Active();
};

INSTANTIATE_TEST_SUITE_P(Engines, Sha1EachRoutineTest,
                         testing::Values(Sha1Engine::Kind::kPortable,
                                         Sha1Engine::Kind::kShaExtensions),
                         [](const testing::TestParamInfo<Sha1Engine::Kind>& info) {
                           return info.param == Sha1Engine::Kind::kPortable ? "Portable"
                                                                            : "ShaExtensions";
                         });

struct Vector {
  std::string message;
  // How many times `message` is fed in; the 64-byte message repeated 10 times fills exactly ten
  // blocks, so the padding takes a block of its own.
  int repeat;
  std::string digest;
};

// FIPS 180-1 / RFC 3174 test messages, plus padding edge lengths checked
// with python hashlib.
TEST_P(Sha1EachRoutineTest, PublishedVectors) {
  const Vector vectors[] = {
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits, so padding takes a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"0123456701234567012345670123456701234567012345670123456701234567", 10,
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const auto& v : vectors) {
    Sha1 sha;
    for (int i = 0; i < v.repeat; ++i)
      ASSERT_EQ(sha.Input(v.message.data(), v.message.size()), Sha1::kSuccess);
    EXPECT_EQ(DigestHex(sha), v.digest) << v.message.substr(0, 8) << " x" << v.repeat;
    // The same message in one call goes through whole blocks at once.
    std::string whole;
    // For the one-million "a" vector this builds a one-megabyte buffer.
    for (int i = 0; i < v.repeat; ++i) whole += v.message;
    Sha1 oneCall;
    ASSERT_EQ(oneCall.Input(whole.data(), whole.size()), Sha1::kSuccess);
    EXPECT_EQ(DigestHex(oneCall), v.digest)
        << v.message.substr(0, 8) << " x" << v.repeat << " in one call";
  }
}

TEST(Sha1Test, ResultRepeatsAndStateErrors) {
  Sha1 sha;
  ASSERT_EQ(sha.Input("abc", 3), Sha1::kSuccess);
  const std::string first = DigestHex(sha);
  // A second Result returns the same digest instead of failing or finishing again.
  EXPECT_EQ(DigestHex(sha), first);
  EXPECT_EQ(sha.Input("d", 0), Sha1::kSuccess);  // empty input is accepted even now
  // Non-empty input after Result is refused, and the context stays refused: Result and further
  // input fail too, until Reset.
  EXPECT_EQ(sha.Input("d", 1), Sha1::kStateError);
  uint8_t digest[Sha1::kDigestSize] = {};
  EXPECT_EQ(sha.Result(digest), Sha1::kStateError);
  EXPECT_EQ(sha.Input("d", 1), Sha1::kStateError);
  // Reset clears the finished and error state, so the same input gives the first digest again.
  sha.Reset();
  ASSERT_EQ(sha.Input("abc", 3), Sha1::kSuccess);
  EXPECT_EQ(DigestHex(sha), first);
}

TEST(Sha1Test, NullPointers) {
  Sha1 sha;
  EXPECT_EQ(sha.Input(nullptr, 4), Sha1::kNull);
  // A null pointer is only refused when there are bytes to read from it.
  EXPECT_EQ(sha.Input(nullptr, 0), Sha1::kSuccess);
  EXPECT_EQ(sha.Result(nullptr), Sha1::kNull);
  // Neither call disturbed the context.
  EXPECT_EQ(DigestHex(sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1Test, LengthOverflowPoisonsContext) {
  Sha1 sha;
  // The counter becomes 2^64 - 24 bits; "ab" adds 16 to reach 2^64 - 8, and one more byte would
  // need 2^64, which no longer fits.
  Sha1TestPeer::SetBitLength(sha, ~uint64_t(0) - 23);  // room for two more bytes
  EXPECT_EQ(sha.Input("ab", 2), Sha1::kSuccess);
  EXPECT_EQ(sha.Input("c", 1), Sha1::kInputTooLong);
  EXPECT_EQ(sha.Input("d", 1), Sha1::kInputTooLong);
  uint8_t digest[Sha1::kDigestSize] = {};
  EXPECT_EQ(sha.Result(digest), Sha1::kInputTooLong);
  // A failed Result leaves the output buffer as it was, all zero here.
  EXPECT_EQ(std::string(sizeof digest, '\0'), std::string(digest, digest + sizeof digest));
}

// The limit holds the same when the bytes arrive as whole blocks, whatever
// part of a block is already filled.
TEST(Sha1Test, LengthOverflowInOneLargeInput) {
  struct Case {
    size_t filled;  // bytes already in the block
    size_t room;    // further bytes the bit count still takes
    size_t length;  // bytes of the large input
    int result;
  };
  // The last case has no room at all, so even a call that would complete the partly filled block
  // must fail.
  const Case cases[] = {
      {0, 200, 200, Sha1::kSuccess},    {0, 200, 201, Sha1::kInputTooLong},
      {10, 128, 128, Sha1::kSuccess},   {10, 128, 129, Sha1::kInputTooLong},
      {63, 0, 64, Sha1::kInputTooLong},
  };
  const std::vector<uint8_t> data(256, 0x61);
  for (const Case& c : cases) {
    Sha1 sha;
    ASSERT_EQ(sha.Input(data.data(), c.filled), Sha1::kSuccess);
    // Sets the counter to 2^64 - 8 - 8 * room bits, so exactly `room` more bytes reach 2^64 - 8;
    // the bytes buffered by the previous Input stay in the block. For {10, 128, 129} the 129th
    // byte would carry the count to 2^64.
    Sha1TestPeer::SetBitLength(sha, ~uint64_t(0) - 7 - 8 * c.room);
    EXPECT_EQ(sha.Input(data.data(), c.length), c.result) << c.filled << " " << c.length;
    // After success the counter sits at its last whole-byte value, so one more byte overflows;
    // after failure the same error persists.
    EXPECT_EQ(sha.Input(data.data(), 1),
              c.result == Sha1::kSuccess ? Sha1::kInputTooLong : c.result);
  }
}

TEST(Sha1Test, LargeInputAfterResultIsAStateError) {
  // 300 bytes span several whole blocks, so the finished-state check is exercised on the
  // whole-block path, not only the buffered one.
  const std::vector<uint8_t> data(300, 0x62);
  Sha1 sha;
  ASSERT_EQ(sha.Input(data.data(), data.size()), Sha1::kSuccess);
  const std::string first = DigestHex(sha);
  EXPECT_EQ(sha.Input(data.data(), data.size()), Sha1::kStateError);
  uint8_t digest[Sha1::kDigestSize] = {};
  EXPECT_EQ(sha.Result(digest), Sha1::kStateError);
  sha.Reset();
  ASSERT_EQ(sha.Input(data.data(), data.size()), Sha1::kSuccess);
  EXPECT_EQ(DigestHex(sha), first);
}

TEST_P(Sha1EachRoutineTest, SplitInputEqualsOneShot) {
  std::mt19937 rng(8);
  for (int round = 0; round < 100; ++round) {
    // Random lengths below 1500 cut into pieces of 0 to 199 bytes; a zero-length piece leaves pos
    // unchanged and the next draw moves on. The fixed seed keeps every run the same.
    const auto data = RandomBytes(rng, rng() % 1500);
    Sha1 whole;
    whole.Input(data.data(), data.size());
    Sha1 pieces;
    for (size_t pos = 0; pos < data.size();) {
      const size_t piece = std::min<size_t>(rng() % 200, data.size() - pos);
      ASSERT_EQ(pieces.Input(data.data() + pos, piece), Sha1::kSuccess);
      pos += piece;
    }
    EXPECT_EQ(DigestHex(pieces), DigestHex(whole)) << data.size();
  }
}

// Every length around the padding boundaries and some random ones against
// python hashlib in one run.
TEST_P(Sha1EachRoutineTest, MatchesHashlib) {
  if (!CommandOutput("python3 -c 'import hashlib'")) GTEST_SKIP() << "python3 not available";
  std::mt19937 rng(21);
  std::vector<size_t> lengths;
  // Lengths 0 to 130 cover the padding edges: 55 bytes plus the 0x80 byte and 8 length bytes fill
  // one block exactly, 56 need two, 119 fit in two and 120 need three.
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (int i = 0; i < 10; ++i) lengths.push_back(rng() % 5000);
  std::string input;
  std::vector<std::string> ours;
  for (size_t n : lengths) {
    const auto data = RandomBytes(rng, n);
    input += ToHex(data) + "\n";
    Sha1 sha;
    sha.Input(data.data(), data.size());
    ours.push_back(DigestHex(sha));
  }
  // Hex text holds no quote, so it can sit inside the single-quoted printf argument; python prints
  // one digest per input line, in the same order as `ours`.
  const auto out = CommandOutput("printf '%s' '" + input +
                                 "' | python3 -c 'import sys, hashlib\nfor l in sys.stdin: "
                                 "print(hashlib.sha1(bytes.fromhex(l.strip())).hexdigest())'");
  ASSERT_TRUE(out);
  std::istringstream lines(*out);
  for (size_t i = 0; i < ours.size(); ++i) {
    std::string reference;
    ASSERT_TRUE(std::getline(lines, reference));
    EXPECT_EQ(ours[i], reference) << "length " << lengths[i];
  }
}

TEST_P(Sha1EachRoutineTest, MatchesSha1sum) {
  if (!CommandOutput("sha1sum /dev/null")) GTEST_SKIP() << "sha1sum not available";
  std::mt19937 rng(4);
  // Lengths at the padding edges plus one spanning many blocks.
  for (size_t length : {55u, 56u, 64u, 119u, 3000u}) {
    const auto data = RandomBytes(rng, length);
    const auto out = CommandOutput(Dorn::Crypt::Testing::EmitBytesCommand(data) + " | sha1sum");
    ASSERT_TRUE(out);
    Sha1 sha;
    sha.Input(data.data(), data.size());
    // sha1sum prints the 40 hex digits first, then the file name.
    EXPECT_EQ(DigestHex(sha), out->substr(0, 40)) << length;
  }
}

}  // namespace
}  // namespace Component::Patch::DiRavor
