/*
 * Checks Crc32 against the standard check value, published CRCs and Python's zlib, once per
 * routine this CPU can run. The fixture pins each routine with SetActive before a case and
 * restores the previous one afterwards. Every case therefore exercises the routine that Crc32
 * calls through Crc32Engine::Active.
 */
#include "foundation/crypt/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crypt/crc32_engine.h"
#include "foundation/crypt/oracle_test_support.h"

namespace Dorn::Crypt {
namespace {

using Testing::CommandOutput;
using Testing::RandomBytes;

// The standard CRC-32 check: these nine ASCII digits give 0xCBF43926.
constexpr char kCheckText[] = "123456789";
constexpr uint32_t kCheckValue = 0xCBF43926u;

// Every case runs once per routine this CPU can run, with that routine
// pinned as the one Crc32 uses.
class Crc32Test : public testing::TestWithParam<Crc32Engine::Kind> {
 protected:
  void SetUp() override {
    const Crc32Engine::Function function = Crc32Engine::Get(GetParam());
    if (!function) GTEST_SKIP() << "this CPU cannot run the routine";
    Crc32Engine::SetActive(function);
  }
  void TearDown() override { Crc32Engine::SetActive(saved_); }

 private:
  // Read when the fixture is built, before SetUp pins another routine, so TearDown puts back
  // whatever was active before the test, even when SetUp skipped.
  const Crc32Engine::Function saved_ = Crc32Engine::Active();
};

INSTANTIATE_TEST_SUITE_P(Engines, Crc32Test,
                         testing::Values(Crc32Engine::Kind::kSlicingBy8,
                                         Crc32Engine::Kind::kCarrylessMultiply),
                         [](const testing::TestParamInfo<Crc32Engine::Kind>& info) {
                           // Names each instance after its routine instead of a numeric index.
                           return info.param == Crc32Engine::Kind::kSlicingBy8
                                      ? "SlicingBy8"
                                      : "CarrylessMultiply";
                         });

TEST_P(Crc32Test, EmptyAndDefaultAreZero) {
  EXPECT_EQ(Crc32().GetValue(), 0u);
  EXPECT_EQ(Crc32(kCheckText, 0).GetValue(), 0u);
  // Null data resets the value rather than being read, so the length 9 is ignored.
  EXPECT_EQ(Crc32(nullptr, 9).GetValue(), 0u);
}

TEST_P(Crc32Test, CheckValueOneShotAndSplit) {
  EXPECT_EQ(Crc32(kCheckText, 9).GetValue(), kCheckValue);
  Crc32 crc;
  // After one byte the running value already equals the finished CRC of that byte, and continuing
  // it over the other eight bytes reaches the check value.
  EXPECT_EQ(crc.Update(kCheckText, 1), Crc32(kCheckText, 1).GetValue());
  EXPECT_EQ(crc.Update(kCheckText + 1, 8), kCheckValue);
  EXPECT_EQ(crc.GetValue(), kCheckValue);
}

TEST_P(Crc32Test, CheckValueAtEveryAlignment) {
  alignas(8) char buffer[32];
  for (size_t offset = 0; offset < 16; ++offset) {
    std::memcpy(buffer + offset, kCheckText, 9);
    EXPECT_EQ(Crc32(buffer + offset, 9).GetValue(), kCheckValue) << "offset " << offset;
  }
}

TEST_P(Crc32Test, ZeroLengthUpdateKeepsValueAndNullDataResets) {
  Crc32 crc(kCheckText, 9);
  EXPECT_EQ(crc.Update(kCheckText, 0), kCheckValue);
  EXPECT_EQ(crc.Update(nullptr, 5), 0u);
  EXPECT_EQ(crc.GetValue(), 0u);
}

// Published check values of the zlib/PNG CRC-32.
TEST_P(Crc32Test, KnownValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Crc32(c.text.data(), c.text.size()).GetValue(), c.crc) << c.text;
}

TEST_P(Crc32Test, IncrementalEqualsOneShotOverRandomSplits) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    const auto data = RandomBytes(rng, rng() % 1500);
    const uint32_t whole = Crc32(data.data(), data.size()).GetValue();
    Crc32 crc;
    for (size_t pos = 0; pos < data.size();) {
      // Random lengths from 0 to 1499 are split into pieces of 0 to 299 bytes; a zero-size piece
      // checks that empty updates keep the value.
      const size_t piece = std::min<size_t>(rng() % 300, data.size() - pos);
      crc.Update(data.data() + pos, piece);
      pos += piece;
    }
    EXPECT_EQ(crc.GetValue(), whole) << "length " << data.size();
  }
}

TEST_P(Crc32Test, MatchesPythonZlibOnRandomData) {
  if (!CommandOutput("python3 -c 'import zlib'")) GTEST_SKIP() << "python3 with zlib not available";
  std::mt19937 rng(99);
  std::string script =
      "import sys, zlib\nfor line in sys.stdin: print(zlib.crc32(bytes.fromhex(line.strip())))\n";
  std::string input;
  std::vector<uint32_t> ours;
  // Lengths around the 16-byte folding step and the 64-byte stride.
  for (size_t length : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 31u, 63u, 64u, 65u, 79u, 80u, 127u, 128u,
                        129u, 1000u, 4099u, 10007u}) {
    const auto data = RandomBytes(rng, length);
    // The two characters backslash and n go to the shell's printf, which turns them into newlines
    // so Python sees one hex line per buffer.
    input += Testing::ToHex(data) + "\\n";
    ours.push_back(Crc32(data.data(), data.size()).GetValue());
  }
  // One Python run computes every reference and prints each CRC as an unsigned decimal line, in
  // the same order as ours.
  const auto out = CommandOutput("printf '" + input + "' | python3 -c '" + script + "'");
  ASSERT_TRUE(out);
  std::istringstream lines(*out);
  for (uint32_t crc : ours) {
    // A 64-bit variable holds any unsigned 32-bit decimal Python prints, and it compares equal
    // with ours when the numbers match.
    uint64_t reference = 0;
    ASSERT_TRUE(lines >> reference);
    EXPECT_EQ(crc, reference);
  }
}

}  // namespace
}  // namespace Dorn::Crypt
