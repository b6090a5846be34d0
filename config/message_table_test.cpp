/*
 * Tests the process-wide message table: a resource module is registered with four ids, one is
 * loaded by language index, and texts are read back through LoadedMessages and GetText. The
 * fixture empties registration and table around every test, and keeps any hand-made blob, its
 * resource entry and its module in fields so the registered module refers to live storage.
 * Real-language tests compare the packed program blobs with the UTF-8 sources parsed by
 * ParseMessageSource. Hand-built tests pack blocks with PexPack to check refusals, replacement and
 * the record walk.
 */
#include "config/message_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/messages/message_source.h"
#include "config/pex_encoder.h"

namespace Config {
namespace {

// The table is process-wide: every test starts from an unregistered, empty one.
class MessageTableTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Registering no module makes the following load fail, which is what leaves the table empty; the
  // result is ignored on purpose.
  static void Reset() {
    RegisterMessageResources(nullptr, kMessageResourceIds);
    LoadMessages(0);
  }

  // Registers a module holding one blob under id 500, for language index 0.
  void UseBlob(std::vector<uint8_t> blob) {
    // The module is registered by address and is built over resources_, whose entry points into
    // blob_, so all three must outlive the registration; they are fields for that reason.
    blob_ = std::move(blob);
    resources_[0] = {500, blob_.data(), blob_.size()};
    module_ = ResourceModule{resources_};
    // Only id 500 exists in this module, so only language index 0 can find a blob; 501..503 stay
    // absent.
    RegisterMessageResources(&module_, {500, 501, 502, 503});
  }

  // Packing the raw block lets the loader's unpack step hand the same bytes to the record walk.
  void UseBlock(const std::vector<uint8_t>& block) { UseBlob(Pex::PexPack(block)); }

  std::vector<uint8_t> blob_;
  EmbeddedResource resources_[1] = {};
  ResourceModule module_;
};

// Binary mode keeps CR LF line ends for the parser to handle. A missing file gives empty content,
// which parses to an empty map and then fails the comparison.
MessageTexts ReadSource(const std::string& language) {
  const std::string path =
      std::string(HALCYON_SOURCE_DIR) + "/config/messages/" + language + ".txt";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  MessageTexts texts;
  std::string error;
  EXPECT_TRUE(ParseMessageSource(content.str(), texts, error)) << path << ": " << error;
  return texts;
}

std::vector<uint8_t> BlockOf(const MessageTexts& texts) {
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(BuildMessageBlock(texts, block, error)) << error;
  return block;
}

// The array order is the language index order: index 0 is Japanese, 1 English, 2 German, 3 French.
TEST_F(MessageTableTest, EveryLanguageLoadsItsSourceTexts) {
  RegisterMessageResources(&ProgramResourceModule(), kMessageResourceIds);
  const char* languages[] = {"japanese", "english", "german", "french"};
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(languages[index]);
    const MessageTexts source = ReadSource(languages[index]);
    ASSERT_TRUE(LoadMessages(index));
    EXPECT_EQ(source, LoadedMessages());
    for (const auto& [id, text] : source) EXPECT_EQ(text, GetText(id)) << id;
  }
}

TEST_F(MessageTableTest, LoadedTextsMatchTheProductTexts) {
  RegisterMessageResources(&ProgramResourceModule(), kMessageResourceIds);
  // Id 999 is absent from the English table, so GetText returns an empty string for it.
  const struct {
    int index;
    int id;
    std::u16string text;
  } cases[] = {
      {1, 100, u"VERDANT CROWN Updater"},
      {1, 999, u""},
      {1, 216, u"TB"},
      {0, 205, u"キャンセル"},
      {0, 210,
       u"アップデートに必要な空き容量が不足しています。\r\nアップデートするには%sドライブに%"
       u"s以上の空き容量が必要です。"},
      {2, 202, u"Möchten Sie das Update abbrechen?"},
      {2, 213, u"kB"},
      {3, 100, u"Mise à jour de VERDANT CROWN"},
      {3, 200, u"Installation en cours "},
      {3, 204, u"Installation suspendue "},
  };
  // Each case loads its own language first, so the cases may switch languages freely.
  for (const auto& c : cases) {
    ASSERT_TRUE(LoadMessages(c.index));
    EXPECT_EQ(c.text, GetText(c.id)) << c.index << "/" << c.id;
  }
  // 18 is id 100 plus the 17 ids 200 through 216.
  ASSERT_TRUE(LoadMessages(1));
  EXPECT_EQ(18u, LoadedMessages().size());  // 100 and 200..216
}

TEST_F(MessageTableTest, FailuresLeaveAnEmptyTable) {
  RegisterMessageResources(&ProgramResourceModule(), kMessageResourceIds);
  ASSERT_TRUE(LoadMessages(1));
  // Each bad index is tried right after a good load, showing that a failed load also throws away
  // the table already loaded.
  for (int index : {-1, 4, 100}) {
    ASSERT_TRUE(LoadMessages(1));
    EXPECT_FALSE(LoadMessages(index)) << index;
    EXPECT_TRUE(LoadedMessages().empty()) << index;
    EXPECT_EQ(std::u16string(), GetText(100)) << index;
  }
  // Index 3 now maps to 1234, which the program module does not hold.
  RegisterMessageResources(&ProgramResourceModule(), {206, 207, 209, 1234});
  ASSERT_TRUE(LoadMessages(1));
  EXPECT_FALSE(LoadMessages(3));  // no resource 1234
  EXPECT_TRUE(LoadedMessages().empty());

  RegisterMessageResources(nullptr, kMessageResourceIds);
  EXPECT_FALSE(LoadMessages(1));
  EXPECT_TRUE(LoadedMessages().empty());
}

TEST_F(MessageTableTest, BadBlobsGiveAnEmptyTable) {
  // One record, so every cut or damaged form below differs from a known good blob.
  const std::vector<uint8_t> good = Pex::PexPack(BlockOf({{100, u"x"}}));
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'Q';
  // Seven bytes is shorter than magic plus length; dropping the last byte leaves the stream short
  // of bits.
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"empty", {}},
      {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"wrong magic", wrongMagic},
      {"stream cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    UseBlob(c.blob);
    EXPECT_FALSE(LoadMessages(0)) << c.name;
    EXPECT_TRUE(LoadedMessages().empty()) << c.name;
  }
  // The magic is compared without letter case, so lowercase still loads.
  std::vector<uint8_t> lower = good;
  lower[0] = 'p';
  lower[1] = 'e';
  lower[2] = 'x';
  UseBlob(lower);
  EXPECT_TRUE(LoadMessages(0));
  EXPECT_EQ(std::u16string(u"x"), GetText(100));
}

TEST_F(MessageTableTest, SecondLoadReplacesTheWholeTable) {
  UseBlock(BlockOf({{1, u"one"}, {2, u"two"}}));
  ASSERT_TRUE(LoadMessages(0));
  UseBlock(BlockOf({{2, u"zwei"}, {3, u"drei"}}));
  ASSERT_TRUE(LoadMessages(0));
  // Id 1 from the first load is gone: a load replaces the table instead of merging.
  EXPECT_EQ((MessageTexts{{2, u"zwei"}, {3, u"drei"}}), LoadedMessages());
}

// Hand-made blocks: the walk must stay inside the block whatever the records claim.
TEST_F(MessageTableTest, RecordWalkStaysInsideTheBlock) {
  // The same 16 bytes BuildMessageBlock writes. Records are little-endian: u16 size counting its
  // own 4 header bytes, u16 id, then UTF-16LE units; {8,0,1,0,'a',0,0,0} is id 1 with "a" and its
  // zero unit.
  const std::vector<uint8_t> header = {'S',  'T',  'R', 'T', 0, 1, 0xFF, 0xFE,
                                       0x20, 0x20, 0,   0,   0, 0, 0,    0};
  auto block = [&](std::initializer_list<uint8_t> records) {
    std::vector<uint8_t> b = header;
    b.insert(b.end(), records);
    return b;
  };
  // A size of 7 leaves 3 text bytes, one whole unit and half of another; a size of 3 is below the
  // 4-byte record header, so the walk stops with nothing; a lone size byte cannot be read as a
  // size.
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    MessageTexts expected;
  } cases[] = {
      {"records then end", block({8, 0, 1, 0, 'a', 0, 0, 0, 0, 0}), {{1, u"a"}}},
      {"later record replaces earlier",
       block({8, 0, 1, 0, 'a', 0, 0, 0, 8, 0, 1, 0, 'b', 0, 0, 0, 0, 0}),
       {{1, u"b"}}},
      {"no zero record: stops at the block end", block({8, 0, 1, 0, 'a', 0, 0, 0}), {{1, u"a"}}},
      {"text without its zero unit", block({6, 0, 2, 0, 'c', 0, 0, 0}), {{2, u"c"}}},
      {"odd size ignores the half unit", block({7, 0, 2, 0, 'c', 0, 'd', 0, 0}), {{2, u"c"}}},
      {"record longer than the block",
       block({8, 0, 1, 0, 'a', 0, 0, 0, 40, 0, 2, 0, 'b', 0}),
       {{1, u"a"}}},
      {"record shorter than its header", block({3, 0, 1, 0, 'a', 0}), {}},
      {"size cut in half", block({8, 0, 1, 0, 'a', 0, 0, 0, 9}), {{1, u"a"}}},
      {"header only", header, {}},
      {"shorter than the header", {'S', 'T'}, {}},
      {"empty block", {}, {}},
  };
  // Every case loads successfully: a malformed block ends the walk early instead of refusing the
  // load.
  for (const auto& c : cases) {
    UseBlock(c.block);
    EXPECT_TRUE(LoadMessages(0)) << c.name;
    EXPECT_EQ(c.expected, LoadedMessages()) << c.name;
  }
}

}  // namespace
}  // namespace Config
