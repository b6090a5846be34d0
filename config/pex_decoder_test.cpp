/*
 * Tests PexUnpack on blobs built by hand: Blob writes the 16-byte header around a stream, and
 * Stream writes tokens through PexBitWriter, including raw match indexes. Parameterized cases
 * trace window, overlap and cut-off behaviour; the rest cover magic case, header refusals, early
 * stream end, and truncated or randomly damaged packed blobs.
 */
#include "config/pex_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "config/pex_bit_writer.h"
#include "config/pex_encoder.h"

namespace Config::Pex {
namespace {

// Header: three magic bytes, a zero byte, the 32-bit little-endian length in bytes 4..7, zero
// padding to 16.
std::vector<uint8_t> Blob(uint32_t n, const std::vector<uint8_t>& stream,
                          const char* magic = "PEX") {
  std::vector<uint8_t> blob(magic, magic + 3);
  blob.push_back(0);
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<uint8_t>(n >> shift));
  blob.resize(16, 0);
  blob.insert(blob.end(), stream.begin(), stream.end());
  return blob;
}

// Writes a stream by hand: literals, then a match given by its raw 12-bit I.
struct Token {
  bool match;
  uint32_t value;   // the literal byte, or I
  uint32_t length;  // L as stored (copy L + 2 bytes)
};

std::vector<uint8_t> Stream(std::initializer_list<Token> tokens) {
  PexBitWriter writer;
  for (const Token& t : tokens) {
    if (t.match) {
      writer.WriteBits(1, 1);
      writer.WriteBits(t.value, 12);
      writer.WriteBits(t.length, 4);
    } else {
      writer.WriteLiteral(static_cast<uint8_t>(t.value));
    }
  }
  return writer.Bytes();
}

Token Lit(uint8_t byte) { return {false, byte, 0}; }
Token Match(uint32_t index, uint32_t storedLength) { return {true, index, storedLength}; }

struct StreamCase {
  const char* name;
  uint32_t n;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class PexDecodeStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(PexDecodeStreamTest, Unpacks) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(PexUnpack(Blob(GetParam().n, GetParam().stream), out));
  EXPECT_EQ(GetParam().expected, out);
}

// Trace of OverlapRepeatsLastTwoBytes: after "xy", produced is 2 and I = 4094 gives from = 4096,
// so out[0]; stored length 3 copies 5 bytes, each two behind, giving x y x y x.
INSTANTIATE_TEST_SUITE_P(
    HandBuilt, PexDecodeStreamTest,
    testing::Values(
        // I = 0 reaches 4096 bytes back: at the start that is the zero window.
        StreamCase{"IndexZeroAtStartCopiesWindowZeros", 5, Stream({Match(0, 3)}), {0, 0, 0, 0, 0}},
        StreamCase{"IndexZeroAfterOutputStillInWindow",
                   4,
                   Stream({Lit(7), Lit(8), Match(0, 0)}),
                   {7, 8, 0, 0}},
        // I = 4095 copies from one byte back: the match overlaps its own output.
        StreamCase{"OverlapRepeatsLastByte",
                   6,
                   Stream({Lit('a'), Match(4095, 3)}),
                   {'a', 'a', 'a', 'a', 'a', 'a'}},
        StreamCase{"OverlapRepeatsLastTwoBytes",
                   7,
                   Stream({Lit('x'), Lit('y'), Match(4094, 3)}),
                   {'x', 'y', 'x', 'y', 'x', 'y', 'x'}},
        StreamCase{"IndexIsRelativeToTheOutputSoFar",
                   5,
                   Stream({Lit(1), Lit(2), Lit(3), Match(4093, 0)}),
                   {1, 2, 3, 1, 2}},
        // Output stops at n even inside a match; the rest of the stream is never read.
        StreamCase{"MatchCutAtTheUnpackedLength",
                   3,
                   Stream({Lit('z'), Match(4095, 15), Lit('q')}),
                   {'z', 'z', 'z'}},
        StreamCase{"NothingToUnpack", 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PexDecoderTest, MagicIgnoresLetterCase) {
  const std::vector<uint8_t> stream = Stream({Lit('k')});
  for (const char* magic : {"PEX", "pex", "PeX"}) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(PexUnpack(Blob(1, stream, magic), out)) << magic;
    EXPECT_EQ(std::vector<uint8_t>{'k'}, out) << magic;
  }
}

TEST(PexDecoderTest, RefusesBadHeaders) {
  const std::vector<uint8_t> good = Blob(1, Stream({Lit('k')}));
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[1] = 'F';
  std::vector<uint8_t> noZero = good;
  noZero[3] = 'X';
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"empty", {}},
      {"three bytes", {'P', 'E', 'X'}},
      {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"wrong magic", wrongMagic},
      {"magic without its zero byte", noZero},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(PexUnpack(c.blob, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// Eight bytes hold just magic and length; with length 0 no stream bit is read.
TEST(PexDecoderTest, EightByteBlobWithNothingToUnpackIsValid) {
  std::vector<uint8_t> blob = Blob(0, {});
  blob.resize(8);
  std::vector<uint8_t> out{1};
  EXPECT_TRUE(PexUnpack(blob, out));
  EXPECT_TRUE(out.empty());
}

TEST(PexDecoderTest, StreamEndingEarlyFails) {
  const struct {
    const char* name;
    uint32_t n;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"no stream", 1, {}},
      {"one literal short", 3, Stream({Lit(1), Lit(2)})},
      {"length beyond what any stream of this size yields", 0xFFFFFFFF, Stream({Match(0, 15)})},
      {"match fields cut", 20, std::vector<uint8_t>{0x01}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(PexUnpack(Blob(c.n, c.stream), out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// Damaged blobs must never make the decoder read or write out of bounds; the
// sanitizer build turns any such access into a failure.
TEST(PexDecoderTest, DamagedBlobsAreHandledSafely) {
  // The fixed seed makes every round repeatable; four byte values give data the packer can match.
  std::mt19937 rng(5);
  std::vector<uint8_t> data(3000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 4);
  const std::vector<uint8_t> blob = PexPack(data);
  std::vector<uint8_t> out;
  ASSERT_TRUE(PexUnpack(blob, out));
  // Every shorter prefix is expected to fail, either at the header checks or when the stream runs
  // dry.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    const std::vector<uint8_t> truncated(blob.begin(), blob.begin() + cut);
    EXPECT_FALSE(PexUnpack(truncated, out)) << "cut at " << cut;
  }
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> damaged = blob;
    // Flips at least one bit somewhere after the header.
    damaged[16 + rng() % (damaged.size() - 16)] ^= static_cast<uint8_t>(1 + rng() % 255);
    // Every third round also damages a length byte; other rounds XOR with 0.
    damaged[4 + rng() % 4] ^= static_cast<uint8_t>(round % 3 == 0 ? 1 + rng() % 255 : 0);
    // Whatever the damage, a successful unpack yields exactly the stored length.
    if (PexUnpack(damaged, out)) {
      EXPECT_EQ(
          damaged[4] | damaged[5] << 8 | damaged[6] << 16 | static_cast<uint32_t>(damaged[7]) << 24,
          out.size());
    }
  }
}

}  // namespace
}  // namespace Config::Pex
