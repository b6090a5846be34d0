/*
 * Tests the Base64Url encoder and decoder with googletest. The cases cover fixed encoding vectors
 * in both directions, where decoding stops and how partial groups come out, agreement among the
 * overloads, and random round trips. They also compare against Python's base64.urlsafe_b64encode
 * when python3 can run, and decode random text that holds stray bytes. Each random test seeds
 * std::mt19937 with a fixed value, so every run sees the same inputs. RandomBytes, CommandOutput
 * and EmitBytesCommand come from the shared oracle test support header.
 */
#include "foundation/crypt/base64_url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/crypt/oracle_test_support.h"
#include "foundation/misc/utf8_string.h"

namespace Dorn::Crypt {
namespace {

using Testing::CommandOutput;
using Testing::RandomBytes;

// Builds a string from byte values, so cases can hold NUL and bytes above 0x7F.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

struct EncodeCase {
  std::string plain;
  std::string encoded;
};

TEST(Base64UrlTest, EncodeKnownValues) {
  // 0xFB 0xEF 0xBE splits into four 6-bit values of 62, which encode as "-". The pair 0xFB 0xFF
  // gives 62, 63 and 60, which is "-_8" plus one pad.
  const EncodeCase cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {Bytes({0xFB, 0xEF, 0xBE}), "----"},
      {Bytes({0xFF, 0xFF, 0xFF}), "____"},
      {Bytes({0xFB, 0xFF}), "-_8="},
      {Bytes({0x00}), "AA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Url::Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Url::Encode(std::vector<uint8_t>(c.plain.begin(), c.plain.end())), c.encoded);
    EXPECT_EQ(Base64Url::Encode(c.plain.data(), c.plain.size()), c.encoded);
    EXPECT_EQ(Base64Url::Decode(c.encoded), c.plain);
  }
  // Null data with a nonzero length must still return empty text.
  EXPECT_EQ(Base64Url::Encode(nullptr, 5), "");
}

struct DecodeCase {
  // Printed beside a failing expectation to name the case.
  const char* why;
  std::string text;
  size_t length;  // characters the decoder may read
  std::string decoded;
};

TEST(Base64UrlTest, DecodeStopsAndPartialGroups) {
  // The length field can be shorter than the text, which shows that the decoder reads no further
  // than it is told.
  const DecodeCase cases[] = {
      {"text after padding is ignored", "Zg==Zm9v", 8, "f"},
      {"standard alphabet accepted", "////", 4, Bytes({0xFF, 0xFF, 0xFF})},
      {"plus and minus are both 62", "++--", 4, Bytes({0xFB, 0xEF, 0xBE})},
      {"slash and underscore are both 63", "/_/_", 4, Bytes({0xFF, 0xFF, 0xFF})},
      {"stops at a space", "Zm9v YmFy", 9, "foo"},
      {"stops at a line break", "Zm9v\nYmFy", 9, "foo"},
      {"stops at a NUL", std::string("Zm9v\0YmFy", 9), 9, "foo"},
      {"stops at a non-ASCII byte", "Zm9v\xC3\xA9YmFy", 10, "foo"},
      {"reads at most length characters", "Zm9vYmFy", 4, "foo"},
      {"zero length", "Zm9v", 0, ""},
      {"one character gives nothing", "Z", 1, ""},
      {"two characters give one byte", "Zm", 2, "f"},
      {"three characters give two bytes", "Zm9", 3, "fo"},
      {"unpadded tail", "Zm9vYmE", 7, "fooba"},
      {"leading padding", "=Zm9v", 5, ""},
  };
  // Decode and DecodeBytes must produce the same bytes for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Url::Decode(c.text.data(), c.length), c.decoded) << c.why;
    const auto bytes = Base64Url::DecodeBytes(c.text.data(), c.length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.decoded) << c.why;
  }
  // A null text pointer gives empty output even with a nonzero length.
  EXPECT_EQ(Base64Url::Decode(nullptr, 4), "");
}

TEST(Base64UrlTest, OverloadsAgree) {
  // Mixes "_" and "-" and ends in a three-character partial group, so the overloads must agree on
  // both the alphabet and the tail.
  const std::string text = "Zm9vYmFy_-8";
  const std::vector<uint8_t> chars(text.begin(), text.end());
  const Misc::Utf8String utf8(text);
  const std::string expected = Base64Url::Decode(text.data(), text.size());
  EXPECT_EQ(Base64Url::Decode(text), expected);
  EXPECT_EQ(Base64Url::Decode(chars), expected);
  EXPECT_EQ(Base64Url::Decode(utf8), expected);
  const std::vector<uint8_t> expectedBytes(expected.begin(), expected.end());
  EXPECT_EQ(Base64Url::DecodeBytes(text), expectedBytes);
  EXPECT_EQ(Base64Url::DecodeBytes(chars), expectedBytes);
  EXPECT_EQ(Base64Url::DecodeBytes(utf8), expectedBytes);
}

TEST(Base64UrlTest, EncodeUtf8StringUsesItsBytes) {
  const std::string text = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // multi-byte characters
  EXPECT_EQ(Base64Url::Encode(Misc::Utf8String(text)), Base64Url::Encode(text));
  // An empty Utf8String encodes to empty text.
  EXPECT_EQ(Base64Url::Encode(Misc::Utf8String()), "");
  EXPECT_EQ(Base64Url::Decode(Base64Url::Encode(Misc::Utf8String(text))), text);
}

TEST(Base64UrlTest, RandomRoundTrips) {
  std::mt19937 rng(5);
  for (size_t length = 0; length < 200; ++length) {
    const auto data = RandomBytes(rng, length);
    const std::string encoded = Base64Url::Encode(data);
    // Padding makes every encoding a multiple of four characters, including the empty one.
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(Base64Url::DecodeBytes(encoded), data) << length;
  }
}

TEST(Base64UrlTest, MatchesPythonUrlsafeEncoding) {
  // Skips instead of failing where python3 cannot be run.
  if (!CommandOutput("python3 -c 'import base64'")) GTEST_SKIP() << "python3 not available";
  std::mt19937 rng(17);
  // These lengths cover every remainder mod 3, so all three padding shapes are compared.
  for (size_t length : {1u, 2u, 3u, 4u, 5u, 31u, 100u, 301u}) {
    const auto data = RandomBytes(rng, length);
    const auto reference =
        CommandOutput(Testing::EmitBytesCommand(data) +
                      " | python3 -c 'import sys, base64; "
                      "print(base64.urlsafe_b64encode(sys.stdin.buffer.read()).decode())'");
    // Stops this test if the reference command produced no output.
    ASSERT_TRUE(reference);
    EXPECT_EQ(Base64Url::Encode(data), *reference);
  }
}

// Arbitrary text decodes like its longest prefix of alphabet characters,
// whose groups of four give three bytes each.
TEST(Base64UrlTest, RandomTextDecodesItsValidPrefix) {
  // Both alphabets are included. "=" is absent, so the generator counts it as a stray character.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/";
  std::mt19937 rng(23);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const size_t length = rng() % 64;
    for (size_t i = 0; i < length; ++i)
      text += rng() % 8 ? alphabet[rng() % alphabet.size()] : char(rng());
    const size_t prefix =
        std::find_if(text.begin(), text.end(),
                     [&](char c) { return alphabet.find(c) == std::string::npos; }) -
        text.begin();
    const std::string decoded = Base64Url::Decode(text);
    EXPECT_EQ(decoded, Base64Url::Decode(text.substr(0, prefix)));
    // Whole groups give three bytes each and a partial group gives one less than its length. A
    // prefix of 7 gives 1*3 + 2 = 5 bytes, as "Zm9vYmE" gives "fooba".
    EXPECT_EQ(decoded.size(), prefix / 4 * 3 + (prefix % 4 ? prefix % 4 - 1 : 0));
    // Re-encoding a whole number of groups reproduces them in the URL-safe alphabet.
    std::string canonical = text.substr(0, prefix / 4 * 4);
    std::replace(canonical.begin(), canonical.end(), '+', '-');
    std::replace(canonical.begin(), canonical.end(), '/', '_');
    // Only whole groups are compared, because decoding a partial group drops its spare low bits,
    // so its characters need not come back.
    EXPECT_EQ(Base64Url::Encode(decoded.substr(0, prefix / 4 * 3)), canonical);
  }
}

}  // namespace
}  // namespace Dorn::Crypt
