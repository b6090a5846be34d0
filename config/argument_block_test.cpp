/*
 * Checks ArgumentBlock from end to end: the shape and stamp of Serialize output, which payload
 * bytes the cipher leaves in clear, round trips of keys and values that contain the format's own
 * markers, Set versus SetRaw, map ordering, Parse on command lines and on rejected texts, the
 * plain-text scanner, the freshness window, and token splitting. BlockFromPlainText builds a block
 * from a chosen plain text, so scanner cases can hold texts that Set would never write. A
 * separately keyed Blowfish deciphers payloads, so expected plain texts are compared byte for
 * byte.
 */
#include "config/argument_block.h"

#include <gtest/gtest.h>

#include "config/argument_block_test_support.h"
#include "foundation/crypt/blowfish.h"
#include "platform/clock.h"

namespace Config {
namespace {

using Dorn::Misc::Utf8String;
using Testing::BlockFromPlainText;
using Testing::EncipheredPayload;

// Keys its own cipher with the block's key, so the check does not depend on the shared keyed
// cipher; the returned string keeps every payload byte, including the closing NUL.
std::string Decipher(std::vector<uint8_t> payload) {
  Dorn::Crypt::Blowfish cipher;
  cipher.Init(ArgumentBlock::kCipherKey.data(), ArgumentBlock::kCipherKey.size());
  cipher.Decrypt(payload.data(), payload.data(), payload.size());
  return std::string(payload.begin(), payload.end());
}

// at() throws when the stamp entry is missing; stoull reads the decimal tick count that Serialize
// stored.
uint64_t StampOf(const ArgumentBlock& block) { return std::stoull(block.GetEntries().at(" T")); }

TEST(ArgumentBlockTest, SerializeWritesTheStampedEscapedPlainText) {
  ArgumentBlock block;
  block.Set("RebootModule", "D:\\Launcher\\start.exe");
  block.Set("InstallDir", "D:\\Game Data");
  const uint32_t before = Platform::TickCount();
  const std::string text = block.Serialize();
  const uint32_t after = Platform::TickCount();

  ASSERT_EQ(0u, text.find("dorn0001"));
  ASSERT_EQ(text.size() - 4, text.rfind("////"));
  // Base64Url output holds no space, quote, tab or newline, so the whole block can travel as one
  // command-line token.
  EXPECT_EQ(std::string::npos, text.find_first_of(" \"'\t\n"));
  const uint64_t stamp = StampOf(block);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // The stamp key " T" sorts first because a space is below every letter; "Game Data" appears with
  // its space doubled by Set.
  const std::string plain = " T =" + std::to_string(stamp) +
                            " /InstallDir =D:\\Game  Data /RebootModule =D:\\Launcher\\start.exe";
  EXPECT_EQ(plain + '\0', Decipher(EncipheredPayload(text)));
  // Building the block from the same plain text must reproduce Serialize's output exactly, so
  // enciphering the same plain text always gives the same block.
  EXPECT_EQ(text, BlockFromPlainText(plain));
}

// Each plain-text length leaves (length + 1) mod 8 payload bytes in clear at the
// end and enciphers the whole blocks before them.
TEST(ArgumentBlockTest, OnlyTheTrailingPartialBlockStaysInClear) {
  // The stamp's digit count is not fixed, but sixteen consecutive value lengths cover every
  // payload length mod 8 twice; for example, a six-digit stamp with extra 0 gives " T =123456 /K
  // =v" (16 bytes) plus NUL, so 17 bytes.
  for (size_t extra = 0; extra < 16; ++extra) {
    ArgumentBlock block;
    block.Set("K", std::string(extra + 1, 'v'));
    const std::vector<uint8_t> payload = EncipheredPayload(block.Serialize());
    const std::string plain =
        " T =" + block.GetEntries().at(" T") + " /K =" + std::string(extra + 1, 'v') + '\0';
    ASSERT_EQ(plain.size(), payload.size());
    // With 17 payload bytes, 16 are enciphered in two blocks and the last byte stays in clear.
    const size_t clear = plain.size() % 8;
    const size_t whole = plain.size() - clear;
    EXPECT_EQ(plain.substr(whole), std::string(payload.begin() + whole, payload.end()));
    for (size_t at = 0; at < whole; at += 8) {
      EXPECT_NE(plain.substr(at, 8), std::string(payload.begin() + at, payload.begin() + at + 8))
          << "block at " << at << " of a " << plain.size() - 1 << "-byte plain text";
    }
  }
}

TEST(ArgumentBlockTest, ValuesAndKeysSurviveTheRoundTrip) {
  const struct {
    std::string key;
    std::string value;
  } cases[] = {
      {"InstallDir", "D:\\Game Data"},
      {"Two  Spaces", "  leading and trailing  "},
      {"Install Dir", "key with a space"},
      {"Equals", "a =b=c"},
      {"Slash", "x /y//z ////"},
      {"Stamp", " T and  T"},
      {"T", "T"},
      {"a /b =c T", "key with markers"},
      {" T", "a key that looks like the stamp"},
      {"Unicode", "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E"},
      {"", "empty key"},
  };
  // Each value is stored with its spaces doubled, so the markers " /", " =" and " T" inside keys
  // and values cannot read as separators; Set turns the key " T" into "  T", which never collides
  // with the stamp, hence the count of cases plus one.
  ArgumentBlock writer;
  for (const auto& c : cases) writer.Set(c.key, c.value);
  ArgumentBlock reader;
  ASSERT_TRUE(reader.Parse(writer.Serialize()));
  // Get escapes the key to find it, while the scanner has already undone the doubled spaces in
  // values, so the reader returns the original value.
  for (const auto& c : cases) EXPECT_EQ(c.value, reader.Get(c.key)) << "key \"" << c.key << "\"";
  EXPECT_EQ(std::size(cases) + 1, reader.GetEntries().size());
  EXPECT_EQ(writer.GetEntries().at(" T"), reader.GetEntries().at(" T"));
}

TEST(ArgumentBlockTest, SetStoresEscapedAndSetRawAsGiven) {
  ArgumentBlock block;
  block.Set("A B", "x y");
  // Values stored by Set stay escaped; Get escapes "A  B" into a four-space key that does not
  // exist.
  EXPECT_EQ("x  y", block.Get("A B"));  // values read back after Set stay escaped
  EXPECT_EQ("", block.Get("A  B"));
  block.SetRaw("A B", "raw");
  EXPECT_EQ("raw", block.GetEntries().at("A B"));
  EXPECT_EQ("", block.Get("Missing"));
  // Set and SetRaw remove two different keys here, "A  B" and "A B"; both removals are needed to
  // empty the map.
  block.Set("A B", "");
  block.SetRaw("A B", "");
  EXPECT_TRUE(block.GetEntries().empty());
}

TEST(ArgumentBlockTest, EntriesAreOrderedByUnsignedBytes) {
  ArgumentBlock block;
  // std::string compares characters as unsigned bytes, so "B" (0x42) comes before "_" (0x5F) and
  // the UTF-8 lead byte 0xC3 sorts last.
  for (const char* key : {"b", "\xC3\xA9", "ab", "a", "B", "_"}) block.SetRaw(key, "v");
  std::vector<std::string> keys;
  for (const auto& [key, value] : block.GetEntries()) keys.push_back(key);
  EXPECT_EQ((std::vector<std::string>{"B", "_", "a", "ab", "b", "\xC3\xA9"}), keys);
}

TEST(ArgumentBlockTest, EmptyBlockStillCarriesItsStamp) {
  ArgumentBlock block;
  const std::string text = block.Serialize();
  // 12 bytes would be tag plus terminator only; Serialize always adds the stamp, so a payload is
  // always present.
  EXPECT_GT(text.size(), 12u);
  ArgumentBlock reader;
  ASSERT_TRUE(reader.Parse(text));
  EXPECT_EQ((ArgumentBlock::Entries{{" T", block.GetEntries().at(" T")}}), reader.GetEntries());
}

TEST(ArgumentBlockTest, ParseFindsTheBlockInACommandLine) {
  ArgumentBlock writer;
  writer.Set("PatchList", "C:\\a b\\list.txt");
  writer.Set("Repository", "http://example/repo");
  const std::string block = writer.Serialize();
  // Without the terminator, Parse reads the body to the end of the text.
  const std::string body = block.substr(0, block.size() - 4);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"block alone", block},
      {"program path and quotes before", "\"C:\\Program Files\\updater.exe\" -x " + block},
      {"no terminator", body},
      {"other tokens after the terminator", block + " \"more\" args"},
      {"terminator-like text before the tag", "/opt////bin/updater " + block},
      {"terminator-like text before the tag, none after", "/opt////bin " + body},
  };
  for (const auto& c : cases) {
    ArgumentBlock reader;
    ASSERT_TRUE(reader.Parse(c.text)) << c.name;
    EXPECT_EQ(writer.GetEntries().at(" T"), reader.GetEntries().at(" T")) << c.name;
    EXPECT_EQ("C:\\a b\\list.txt", reader.Get("PatchList")) << c.name;
    EXPECT_EQ("http://example/repo", reader.Get("Repository")) << c.name;
    // Two entries plus the stamp.
    EXPECT_EQ(3u, reader.GetEntries().size()) << c.name;
  }
}

// Parse clears the old entries first, even when it answers false; "dorn0001" and "  dorn01" are
// rejected by length alone, while "xdorn0001" is 9 bytes long, finds the tag at offset 1 and is
// accepted with an empty body.
TEST(ArgumentBlockTest, ParseRejectsOnlyTextsWithoutABlock) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"", false},
      {"dorn0001", false},
      {"  dorn01", false},
      {"no tag in this text", false},
      {"dorn0002AAAA////", false},
      {"dorn0001x", true},
      {"dorn0001////", true},
      {"dorn0001 junk", true},
      {"dorn0001@@@@////", true},
      {"xdorn0001", true},
  };
  for (const auto& c : cases) {
    ArgumentBlock block;
    block.SetRaw("old", "entry");
    EXPECT_EQ(c.accepted, block.Parse(c.text)) << c.text;
    EXPECT_TRUE(block.GetEntries().empty()) << c.text;
  }
}

// For example, "A =x /A = " commits A with an empty value at the trailing space, and SetRaw treats
// that as a removal; "A =x /A =" ends without a commit, so x survives.
TEST(ArgumentBlockTest, ScanReadsWhateverEntriesThePlainTextHolds) {
  const struct {
    std::string plain;
    ArgumentBlock::Entries entries;
  } cases[] = {
      {"A =1 /B =2", {{"A", "1"}, {"B", "2"}}},
      {"A =1 /B =", {{"A", "1"}}},
      {"A =1 /B", {{"A", "1"}}},
      {"A =x /A =", {{"A", "x"}}},  // an empty value at the very end commits nothing
      {"A =x /A = ", {}},
      {"A =x /A = /", {}},
      {"A =1 /A =2", {{"A", "2"}}},
      {"A =1 ", {{"A", "1"}}},
      {"A =1 /B =2 ", {{"A", "1"}, {"B", "2"}}},
      {"A", {}},
      {" =v", {}},  // nor does an empty key at the very end
      {" =v /B =1", {{"", "v"}, {"B", "1"}}},
      {"K  x =a  b", {{"K  x", "a b"}}},
      {"K =a  T", {{"K", "a T"}}},
      {"K =x T", {{"K T", "x"}}},  // " T" always belongs to the key
      {"K=x =v=w", {{"K=x", "v=w"}}},
      {std::string("A =v\0B =w", 9), {{"A", "v"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    ArgumentBlock block;
    ASSERT_TRUE(block.Parse(BlockFromPlainText(c.plain))) << c.plain;
    EXPECT_EQ(c.entries, block.GetEntries()) << c.plain;
  }
}

// Fresh means stamp <= now and now - stamp <= 20000; a 33-bit stamp saturates at 2^32, which is
// later than any 32-bit now, and a sign or other non-digit reads as 0.
TEST(ArgumentBlockTest, FreshnessFollowsTheStamp) {
  const uint32_t now = 1000000;
  const struct {
    const char* name;
    std::string stamp;  // empty: no stamp entry
    bool fresh;
  } cases[] = {
      {"same tick", std::to_string(now), true},
      {"exactly 20000 ms old", std::to_string(now - 20000), true},
      {"20001 ms old", std::to_string(now - 20001), false},
      {"in the future", std::to_string(now + 1), false},
      {"zero", "0", false},
      {"non-digit", "999990x", false},
      {"sign", "+999990", false},
      {"beyond 32 bits", "4295967296", false},
      {"absent", "", false},
  };
  for (const auto& c : cases) {
    ArgumentBlock block;
    block.SetRaw(" T", c.stamp);
    EXPECT_EQ(c.fresh, block.IsFreshAt(now)) << c.name;
    block.SetFreshOverride(true);
    EXPECT_TRUE(block.IsFreshAt(now)) << c.name;
  }
}

TEST(ArgumentBlockTest, JustSerializedBlockIsFresh) {
  ArgumentBlock writer;
  ArgumentBlock reader;
  ASSERT_TRUE(reader.Parse(writer.Serialize()));
  EXPECT_TRUE(reader.IsFresh());
  // A new block has no stamp entry, so it is never fresh.
  EXPECT_FALSE(ArgumentBlock().IsFresh());
}

// The "kept" token shows that SplitTokens appends to the vector without clearing it.
std::vector<std::string> Split(const char* text) {
  std::vector<Utf8String> tokens{Utf8String("kept")};
  ArgumentBlock::SplitTokens(text, "\" ", tokens);
  std::vector<std::string> out;
  for (const Utf8String& t : tokens) out.push_back(t.ToStdString());
  return out;
}

// Trace of "a\"b c\"d": "a" stops at the quote; "b" follows a quote, so its token runs to the next
// quote and gives "b c"; "d" follows a quote that has no match, so it runs to the end.
TEST(ArgumentBlockTest, SplitTokensHonoursQuotes) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"KEY1 \"a phrase with spaces\" KEY2 value2",
       {"kept", "KEY1", "a phrase with spaces", "KEY2", "value2"}},
      {"", {"kept"}},
      {"\"\"", {"kept"}},
      {"   a   b  ", {"kept", "a", "b"}},
      {"\"only quoted\"", {"kept", "only quoted"}},
      {"a\"b c\"d", {"kept", "a", "b c", "d"}},
      {"\"unclosed phrase", {"kept", "unclosed phrase"}},
      {"\xE6\x97\xA5 \"\xE8\xAA\x9E x\"", {"kept", "\xE6\x97\xA5", "\xE8\xAA\x9E x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tokens, Split(c.text)) << c.text;
}

// SetTokenPairs goes through Set, so "a phrase" is stored with its space doubled, and a trailing
// unpaired token such as "B" is dropped; the reader holds one more entry, the stamp.
TEST(ArgumentBlockTest, RebootArgsBecomePairs) {
  const struct {
    const char* rebootArgs;
    ArgumentBlock::Entries entries;  // without the stamp
  } cases[] = {
      {"KEY1 \"a phrase\" KEY2 value2", {{"KEY1", "a  phrase"}, {"KEY2", "value2"}}},
      {"A 1 B", {{"A", "1"}}},
      {"ONLY", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<Utf8String> tokens;
    ArgumentBlock::SplitTokens(c.rebootArgs, "\" ", tokens);
    ArgumentBlock block;
    block.SetTokenPairs(tokens);
    EXPECT_EQ(c.entries, block.GetEntries()) << c.rebootArgs;
    ArgumentBlock reader;
    ASSERT_TRUE(reader.Parse(block.Serialize()));
    EXPECT_EQ(c.entries.size() + 1, reader.GetEntries().size()) << c.rebootArgs;
  }
}

}  // namespace
}  // namespace Config
