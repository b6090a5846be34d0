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

// sha1sum is the reference; sizes straddle the block, the stream's buffer
// and the reading piece.
TEST(FileDigestTest, MatchesSha1sum) {
    Platform::TemporaryDirectory dir;
    for (std::size_t size : {0, 1, 55, 56, 2047, 2048, 2049, 4095, 4096, 4097, 100001, 262143, 262144, 262145,
                             (3 << 20) + 4097}) {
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

// The tool's digest command prints what sha1sum prints and goes on past a
// file it cannot read, ending with status 1.
TEST(FileDigestTest, DigestCommandMatchesSha1sum) {
    Platform::TemporaryDirectory dir;
    const std::string small = dir.Join("small"), large = dir.Join("large");
    Testing::WriteBytes(small, "abc");
    Testing::WriteBytes(large, Testing::Pattern(300000, 9));
    const std::string tool = std::string(HALCYON_BIN_DIR) + "/diravor digest ";
    int status = -1;
    EXPECT_EQ(Testing::RunCommand(tool + small + " " + large, &status),
              Testing::RunCommand("sha1sum " + small + " " + large));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Testing::RunCommand(tool + small + " " + dir.Join("missing") + " " + large + " 2>/dev/null", &status),
              Testing::RunCommand("sha1sum " + small + " " + large));
    EXPECT_EQ(status, 1);
    Testing::RunCommand(tool + " 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace Component::Patch::DiRavor
