// Every truncation and every single-bit flip of each of the program's message
// blobs: loading answers cleanly, a refused blob leaves the table empty, and
// damage the loader does not read, or may cut short, changes nothing it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/message_table.h"
#include "config/pex_format.h"

namespace Config {
namespace {

enum class Expect {
  kClean,           // any outcome, but a clean one
  kSame,            // loads the undamaged table
  kSameIfLoaded,    // refused, or loads the undamaged table
  kSubsetIfLoaded,  // refused, or every text it keeps is the undamaged one
};

class MessageTableSweepTest : public testing::Test {
 protected:
  void TearDown() override {
    RegisterMessageResources(nullptr, kMessageResourceIds);
    LoadMessages(0);
  }

  // Loads blob as language 0 and checks the outcome against the undamaged table.
  void Check(const std::vector<uint8_t>& blob, const MessageTexts& whole, Expect expect) {
    const EmbeddedResource resources[] = {{600, blob.data(), blob.size()}};
    const ResourceModule module{resources};
    RegisterMessageResources(&module, {600, 601, 602, 603});
    const bool loaded = LoadMessages(0);
    const MessageTexts& table = LoadedMessages();
    if (!loaded) {
      EXPECT_TRUE(table.empty());
    }
    for (const auto& [id, text] : table) {
      EXPECT_EQ(std::u16string::npos, text.find(u'\0')) << id;
      EXPECT_EQ(text, GetText(id)) << id;
    }
    switch (expect) {
      case Expect::kClean:
        break;
      case Expect::kSame:
        EXPECT_TRUE(loaded);
        EXPECT_EQ(whole, table);
        break;
      case Expect::kSameIfLoaded:
        if (loaded) {
          EXPECT_EQ(whole, table);
        }
        break;
      case Expect::kSubsetIfLoaded:
        for (const auto& [id, text] : table) {
          const auto found = whole.find(id);
          ASSERT_NE(whole.end(), found) << id;
          EXPECT_EQ(found->second, text) << id;
        }
        break;
    }
  }

  // What a flip of bit `bit` at byte `at` may do: the magic is compared without
  // letter case, the reserved bytes are not read, a changed length either runs
  // the stream dry or ends the block early or late (the records end with a size
  // of 0 either way); the bit stream itself may decode to anything.
  static Expect ForFlip(size_t at, int bit) {
    constexpr size_t kLetters = 3;  // "PEX", then its zero byte
    constexpr int kCaseBit = 5;
    if (at < kLetters && bit == kCaseBit) return Expect::kSame;
    if (at < Pex::kLengthOffset) return Expect::kClean;
    if (at < Pex::kMinBlobSize) return Expect::kSubsetIfLoaded;
    if (at < Pex::kHeaderSize) return Expect::kSame;
    return Expect::kClean;
  }
};

TEST_F(MessageTableSweepTest, EveryTruncationAndSingleBitFlipOfEachBlob) {
  for (size_t index = 0; index < kMessageResourceIds.size(); ++index) {
    const int id = kMessageResourceIds[index];
    SCOPED_TRACE(testing::Message() << "resource " << id);
    const EmbeddedResource* resource = ProgramResourceModule().Find(id);
    ASSERT_NE(nullptr, resource);
    const std::vector<uint8_t> blob(resource->data, resource->data + resource->size);
    RegisterMessageResources(&ProgramResourceModule(), kMessageResourceIds);
    ASSERT_TRUE(LoadMessages(static_cast<int>(index)));
    const MessageTexts whole = LoadedMessages();
    ASSERT_FALSE(whole.empty());

    Check(blob, whole, Expect::kSame);
    // A cut stream runs dry, unless only padding bits were cut.
    for (size_t length = 0; length < blob.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "cut to " << length);
      Check(std::vector<uint8_t>(blob.begin(), blob.begin() + length), whole,
            Expect::kSameIfLoaded);
    }
    for (size_t at = 0; at < blob.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << bit);
        std::vector<uint8_t> flipped = blob;
        flipped[at] ^= static_cast<uint8_t>(1 << bit);
        Check(flipped, whole, ForFlip(at, bit));
      }
    }
  }
}

}  // namespace
}  // namespace Config
