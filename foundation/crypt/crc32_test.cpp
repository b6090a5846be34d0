#include "foundation/crypt/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crypt/oracle_test_util.h"

namespace Dorn::Crypt {
namespace {

using Testing::CommandOutput;
using Testing::RandomBytes;

constexpr char kCheckText[] = "123456789";
constexpr uint32_t kCheckValue = 0xCBF43926u;

TEST(Crc32Test, EmptyAndDefaultAreZero) {
    EXPECT_EQ(Crc32().GetValue(), 0u);
    EXPECT_EQ(Crc32(kCheckText, 0).GetValue(), 0u);
    EXPECT_EQ(Crc32(nullptr, 9).GetValue(), 0u);
}

TEST(Crc32Test, CheckValueOneShotAndSplit) {
    EXPECT_EQ(Crc32(kCheckText, 9).GetValue(), kCheckValue);
    Crc32 crc;
    EXPECT_EQ(crc.Update(kCheckText, 1), Crc32(kCheckText, 1).GetValue());
    EXPECT_EQ(crc.Update(kCheckText + 1, 8), kCheckValue);
    EXPECT_EQ(crc.GetValue(), kCheckValue);
}

TEST(Crc32Test, CheckValueAtEveryAlignment) {
    alignas(8) char buffer[32];
    for (size_t offset = 0; offset < 16; ++offset) {
        std::memcpy(buffer + offset, kCheckText, 9);
        EXPECT_EQ(Crc32(buffer + offset, 9).GetValue(), kCheckValue) << "offset " << offset;
    }
}

TEST(Crc32Test, ZeroLengthUpdateKeepsValueAndNullDataResets) {
    Crc32 crc(kCheckText, 9);
    EXPECT_EQ(crc.Update(kCheckText, 0), kCheckValue);
    EXPECT_EQ(crc.Update(nullptr, 5), 0u);
    EXPECT_EQ(crc.GetValue(), 0u);
}

// Published check values of the zlib/PNG CRC-32.
TEST(Crc32Test, KnownValues) {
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
    for (const Case& c : cases) EXPECT_EQ(Crc32(c.text.data(), c.text.size()).GetValue(), c.crc) << c.text;
}

TEST(Crc32Test, IncrementalEqualsOneShotOverRandomSplits) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        const auto data = RandomBytes(rng, rng() % 300);
        const uint32_t whole = Crc32(data.data(), data.size()).GetValue();
        Crc32 crc;
        for (size_t pos = 0; pos < data.size();) {
            const size_t piece = std::min<size_t>(rng() % 40, data.size() - pos);
            crc.Update(data.data() + pos, piece);
            pos += piece;
        }
        EXPECT_EQ(crc.GetValue(), whole) << "length " << data.size();
    }
}

TEST(Crc32Test, MatchesPythonZlibOnRandomData) {
    if (!CommandOutput("python3 -c 'import zlib'")) GTEST_SKIP() << "python3 with zlib not available";
    std::mt19937 rng(99);
    std::string script = "import sys, zlib\nfor line in sys.stdin: print(zlib.crc32(bytes.fromhex(line.strip())))\n";
    std::string input;
    std::vector<uint32_t> ours;
    for (size_t length : {1u, 3u, 7u, 8u, 9u, 31u, 64u, 65u, 1000u, 4099u}) {
        const auto data = RandomBytes(rng, length);
        input += Testing::ToHex(data) + "\\n";
        ours.push_back(Crc32(data.data(), data.size()).GetValue());
    }
    const auto out = CommandOutput("printf '" + input + "' | python3 -c '" + script + "'");
    ASSERT_TRUE(out);
    std::istringstream lines(*out);
    for (uint32_t crc : ours) {
        uint64_t reference = 0;
        ASSERT_TRUE(lines >> reference);
        EXPECT_EQ(crc, reference);
    }
}

}  // namespace
}  // namespace Dorn::Crypt
