#include "component/patch/diravor/file_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "component/patch/diravor/diravor_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

std::string Hex(const uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// sha1sum is the reference; sizes straddle the 2048-byte reading piece.
TEST(FileDigestTest, MatchesSha1sum) {
    Platform::TemporaryDirectory dir;
    for (std::size_t size : {0, 1, 55, 56, 2047, 2048, 2049, 4096, 100001}) {
        const std::string path = dir.Join("file" + std::to_string(size));
        Testing::WriteBytes(path, Testing::Pattern(size, uint32_t(size)));
        uint8_t digest[20];
        ASSERT_TRUE(FileDigest(path, digest)) << size;
        const std::string expected = Testing::RunCommand("sha1sum " + path).substr(0, 40);
        EXPECT_EQ(Hex(digest, 20), expected) << size;
    }
}

TEST(FileDigestTest, UnopenableFileLeavesTheDigestAlone) {
    Platform::TemporaryDirectory dir;
    uint8_t digest[20];
    std::memset(digest, 0x5A, sizeof digest);
    EXPECT_FALSE(FileDigest(dir.Join("missing"), digest));
    EXPECT_FALSE(FileDigest(dir.GetPath(), digest));
    EXPECT_EQ(Hex(digest, 20), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
}

}  // namespace
}  // namespace Component::Patch::DiRavor
