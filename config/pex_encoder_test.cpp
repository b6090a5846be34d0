/*
 * Checks the encoder against PexUnpack on edge-case and random inputs, the header bytes PexPack
 * writes, size bounds for repetitive and random data, PexMatchFinder against a brute-force search,
 * and PexBitWriter's bit order and limits.
 */
#include "config/pex_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "config/pex_bit_writer.h"
#include "config/pex_decoder.h"
#include "config/pex_format.h"
#include "config/pex_match_finder.h"

namespace Config::Pex {
namespace {

std::vector<uint8_t> RandomBytes(size_t size, unsigned alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % alphabet);
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t times) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

struct RoundTripCase {
  const char* name;
  std::vector<uint8_t> data;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class PexRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PexRoundTripTest, UnpackGivesBackTheInput) {
  const std::vector<uint8_t>& data = GetParam().data;
  const std::vector<uint8_t> blob = PexPack(data);
  ASSERT_GE(blob.size(), kHeaderSize);
  EXPECT_EQ(0, std::memcmp(blob.data(), "PEX\0", 4));
  // The top byte is cast first: promoted to int, a byte above 0x7F shifted by 24 would overflow.
  const uint32_t n = blob[4] | blob[5] << 8 | blob[6] << 16 | static_cast<uint32_t>(blob[7]) << 24;
  EXPECT_EQ(data.size(), n);
  for (size_t i = 8; i < kHeaderSize; ++i) EXPECT_EQ(0, blob[i]) << "reserved byte " << i;
  std::vector<uint8_t> out;
  ASSERT_TRUE(PexUnpack(blob, out));
  EXPECT_EQ(data, out);
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<uint8_t> farRepeat = RandomBytes(3000, 256, 7);
  const std::vector<uint8_t> copy = farRepeat;
  farRepeat.insert(farRepeat.end(), 1100, 0x5A);
  farRepeat.insert(farRepeat.end(), copy.begin(), copy.end());          // 4100 back: out of reach
  farRepeat.insert(farRepeat.end(), copy.begin(), copy.begin() + 500);  // 4096 back: in reach
  std::vector<uint8_t> text = Repeated(Bytes("The quick brown fox jumps over the lazy dog. "), 200);
  return {
      {"Empty", {}},
      {"OneByte", {0x42}},
      {"TwoZeros", {0, 0}},
      {"ZerosFromTheWindow", std::vector<uint8_t>(10000, 0)},
      {"OneRepeatedByte", std::vector<uint8_t>(5000, 0xFF)},
      {"RandomBytes", RandomBytes(20000, 256, 1)},
      {"RandomSmallAlphabet", RandomBytes(20000, 3, 2)},
      {"RepeatedText", text},
      {"Period4096", Repeated(RandomBytes(4096, 256, 3), 3)},
      {"Period4097", Repeated(RandomBytes(4097, 256, 4), 3)},
      {"RepeatsAtTheWindowEdge", farRepeat},
  };
}

INSTANTIATE_TEST_SUITE_P(Data, PexRoundTripTest, testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PexRoundTripTest, ManyRandomLengthsAndAlphabets) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    // Lengths 0 to 899 over alphabets of 1 to 5 symbols; seed 0 gives the empty input, and seed 3
    // gives 111 bytes over 4 symbols.
    const std::vector<uint8_t> data = RandomBytes(seed * 37 % 900, 1 + seed % 5, seed);
    std::vector<uint8_t> out;
    ASSERT_TRUE(PexUnpack(PexPack(data), out)) << "seed " << seed;
    ASSERT_EQ(data, out) << "seed " << seed;
  }
}

TEST(PexEncoderTest, RepetitiveDataUsesMatches) {
  const std::vector<uint8_t> text = Repeated(Bytes("abcdefgh"), 1000);
  // Literals alone would take 9 bits a byte; full-length matches take 1 bit a byte.
  EXPECT_LT(PexCompress(text).size(), text.size() / 6);
  // Zeros match the initial zero window, so even the first token is a match.
  EXPECT_LT(PexCompress(std::vector<uint8_t>(4096, 0)).size(), 4096u / 6);
}

TEST(PexEncoderTest, RandomDataCostsAtMostOneFlagBitPerByte) {
  const std::vector<uint8_t> data = RandomBytes(8000, 256, 9);
  // Nine bits per byte, rounded up to whole bytes: 8000 bytes may take 9000.
  EXPECT_LE(PexCompress(data).size(), (data.size() * 9 + 7) / 8);
}

// Brute force over every position of the window (zeros before the input).
PexMatchFinder::Match LongestByHand(const std::vector<uint8_t>& data, size_t pos) {
  // Indexes before the input read as the zero window.
  auto at = [&](ptrdiff_t i) { return i < 0 ? uint8_t{0} : data[static_cast<size_t>(i)]; };
  PexMatchFinder::Match best;
  // Never negative: pos is always below data.size() here.
  const size_t limit = std::min(kMaxMatch, data.size() - pos);
  for (size_t distance = 1; distance <= kWindowSize; ++distance) {
    size_t length = 0;
    const ptrdiff_t from = static_cast<ptrdiff_t>(pos) - static_cast<ptrdiff_t>(distance);
    while (length < limit && at(from + static_cast<ptrdiff_t>(length)) == data[pos + length]) {
      ++length;
    }
    // Distances rise and the test is strict, so among equally long matches the nearest wins, as
    // FindLongest must choose.
    if (length > best.length) best = {distance, length};
  }
  // FindLongest reports a shorter match as the empty Match, so the reference does too.
  if (best.length < kMinMatch) best = {};
  return best;
}

TEST(PexMatchFinderTest, FindsTheNearestLongestMatch) {
  for (unsigned alphabet : {2u, 4u, 16u}) {
    const std::vector<uint8_t> data = RandomBytes(3000, alphabet, alphabet);
    PexMatchFinder finder(data);
    // Every seventh position, in rising order as FindLongest requires; the skipped ones are still
    // chained in by InsertUpTo.
    for (size_t pos = 0; pos < data.size(); pos += 7) {
      const PexMatchFinder::Match expected = LongestByHand(data, pos);
      const PexMatchFinder::Match found = finder.FindLongest(pos);
      ASSERT_EQ(expected.length, found.length) << "alphabet " << alphabet << " pos " << pos;
      ASSERT_EQ(expected.distance, found.distance) << "alphabet " << alphabet << " pos " << pos;
    }
  }
}

TEST(PexBitWriterTest, FieldsGoLeastSignificantBitFirst) {
  PexBitWriter writer;
  writer.WriteLiteral(0x41);  // bits: 0, then 1000 0010 read from bit 0
  writer.WriteMatch(1, 17);   // 1, I = 4095 (twelve 1 bits), L = 15 (four 1 bits)
  // The match takes 17 bits after the literal's 9. Byte 0 is 0x82 because flag 0 sits at bit 0 and
  // the low bits of 0x41 fill bits 1 to 7; bit 8 takes its top bit, 0.
  EXPECT_EQ((std::vector<uint8_t>{0x82, 0xFE, 0xFF, 0x03}), writer.Bytes());
  PexBitWriter far;
  far.WriteMatch(4096, 2);  // 1, I = 0, L = 0
  // Seventeen bits need three bytes; only the flag bit is set.
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00, 0x00}), far.Bytes());
}

TEST(PexBitWriterTest, RefusesMatchesTheFormatCannotHold) {
  // Each case breaks one bound: a distance outside 1..4096 or a length outside 2..17.
  const struct { size_t distance, length; } cases[] = {{0, 2}, {4097, 2}, {1, 1}, {1, 18}};
  for (const auto& c : cases) {
    PexBitWriter writer;
    EXPECT_THROW(writer.WriteMatch(c.distance, c.length), std::invalid_argument)
        << c.distance << "/" << c.length;
  }
}

}  // namespace
}  // namespace Config::Pex
