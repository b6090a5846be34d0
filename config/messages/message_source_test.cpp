/*
 * Tests the source parser and the block builder on inline inputs: accepted syntax and escapes,
 * each rejection reason with its line number, NUL refusal, the exact block bytes, and the 16-bit
 * limits on ids and record sizes.
 */
#include "config/messages/message_source.h"

#include <gtest/gtest.h>

namespace Config {
namespace {

TEST(MessageSourceTest, ReadsIdsTextsAndEscapes) {
  // The last line has no newline, and the ids appear out of order; the map sorts them.
  const std::string source =
      "# comment line\n"
      "\n"
      "100\t\"VERDANT CROWN Updater\"\r\n"
      "210\t\"a\\r\\nb \\\"q\\\" \\\\ \\t\"\n"
      "200\t\"trailing \"\n"
      "7\t\"\xE3\x82\xAD\xE3\x83\xA3\"\n"  // キャ
      "8\t\"\xF0\x9F\x98\x80\"\n"          // U+1F600, beyond 16 bits
      "9\t\"\"";
  MessageTexts texts;
  std::string error;
  ASSERT_TRUE(ParseMessageSource(source, texts, error)) << error;
  // Id 8 becomes a surrogate pair, since U+1F600 does not fit one unit.
  const MessageTexts expected = {
      {7, u"\u30AD\u30E3"}, {8, u"\xD83D\xDE00"},         {9, u""}, {100, u"VERDANT CROWN Updater"},
      {200, u"trailing "},  {210, u"a\r\nb \"q\" \\ \t"},
  };
  EXPECT_EQ(expected, texts);
}

TEST(MessageSourceTest, RejectsMalformedLinesNamingTheLine) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"100 \"space instead of tab\"", "line 1: expected an id, a tab and a quoted text"},
      {"# c\nabc\t\"x\"", "line 2: bad id"},
      {"12x\t\"x\"", "line 1: bad id"},
      {"\t\"x\"", "line 1: bad id"},
      {"100\tunquoted", "line 1: bad quoted text"},
      {"100\t\"open", "line 1: bad quoted text"},
      {"100\t\"inner \" quote\"", "line 1: bad quoted text"},
      {"100\t\"bad \\q escape\"", "line 1: bad quoted text"},
      {"100\t\"ends in a backslash\\\"", "line 1: bad quoted text"},
      {"100\t\"\xC3\"", "line 1: text is not valid UTF-8"},          // cut sequence
      {"100\t\"\xC0\xAF\"", "line 1: text is not valid UTF-8"},      // overlong
      {"100\t\"\xED\xA0\x80\"", "line 1: text is not valid UTF-8"},  // surrogate
      {"100\t\"\x80\"", "line 1: text is not valid UTF-8"},          // stray continuation
      {"100\t\"\xE3\x82\x41\"", "line 1: text is not valid UTF-8"},  // broken continuation
      {"100\t\"a\"\n100\t\"b\"", "line 2: id given twice"},
  };
  for (const auto& c : cases) {
    // Starting with an entry shows a failed parse clears what was there.
    MessageTexts texts = {{1, u"old"}};
    std::string error;
    EXPECT_FALSE(ParseMessageSource(c.source, texts, error)) << c.source;
    EXPECT_EQ(c.error, error) << c.source;
    EXPECT_TRUE(texts.empty()) << c.source;
  }
}

TEST(MessageSourceTest, NulCharacterIsRejected) {
  MessageTexts texts;
  std::string error;
  // The explicit length keeps the embedded NUL; it decodes to 0, below the one-byte minimum, so it
  // is reported as bad UTF-8.
  EXPECT_FALSE(ParseMessageSource(std::string("1\t\"a\0b\"", 7), texts, error));
  EXPECT_EQ("line 1: text is not valid UTF-8", error);
}

TEST(MessageBlockTest, LaysOutHeaderRecordsAndTerminator) {
  std::vector<uint8_t> block;
  std::string error;
  // The map orders id 5 before 0x1234, and the id is stored as 0x34, 0x12.
  ASSERT_TRUE(BuildMessageBlock({{0x1234, u"A\u3042"}, {5, u""}}, block, error)) << error;
  const std::vector<uint8_t> expected = {
      'S', 'T', 'R',  'T',  0x00, 0x01, 0xFF, 0xFE, 0x20, 0x20, 0,
      0,   0,   0,    0,    0,    6,    0,    5,    0,    0,    0,  // id 5: size 6, empty text
      10,  0,   0x34, 0x12, 'A',  0,    0x42, 0x30, 0,    0,        // id 0x1234: "A", U+3042
      0,   0};
  EXPECT_EQ(expected, block);
}

TEST(MessageBlockTest, RefusesWhatARecordCannotHold) {
  const struct {
    const char* name;
    MessageTexts texts;
    std::string error;
  } cases[] = {
      {"negative id", {{-1, u"x"}}, "message id -1 does not fit 16 bits"},
      {"id above 16 bits", {{65536, u"x"}}, "message id 65536 does not fit 16 bits"},
      {"text too long", {{3, std::u16string(32765, u'x')}}, "message 3 is too long"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block;
    std::string error;
    EXPECT_FALSE(BuildMessageBlock(c.texts, block, error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
  }
  std::vector<uint8_t> block;
  std::string error;
  // 65535 is the largest id and 32764 units the longest text, giving a record size of 65534.
  EXPECT_TRUE(BuildMessageBlock({{65535, std::u16string(32764, u'x')}}, block, error)) << error;
}

}  // namespace
}  // namespace Config
