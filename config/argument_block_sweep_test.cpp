// Every truncation and every single-bit flip of a real argument block: Parse
// answers cleanly, and the entries held in the undamaged cipher blocks survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "config/argument_block.h"
#include "config/argument_block_test_support.h"

namespace Config {
namespace {

constexpr size_t kTagSize = ArgumentBlock::kTag.size();
constexpr size_t kCipherBlock = 8;

struct Entry {
  std::string key;    // as written: escaped
  std::string value;  // as read back: unescaped
  size_t end;         // plain-text offset just past what commits the entry
};

// A block as the launcher writes it, with a fixed stamp so the sweep is repeatable.
class ArgumentBlockSweepTest : public testing::Test {
 protected:
  ArgumentBlockSweepTest() {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {" T", "123456"},
        {"InstallDir", "D:\\Game Data"},
        {"PatchList", "D:\\Game Data\\patch list.txt"},
        {"RebootArgs", "SESSION_ID 77 LANG \"en us\""},
        {"RebootModule", "D:\\Launcher\\start.exe"},
        {"Repository", "http://patch.example/verdant"},
        {"StoreDir", "D:\\Store"},
        {"VersionFile", "D:\\Game Data\\version.txt"},
    };
    std::string plain;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) plain += " /";
      plain += pairs[i].first + " =" + Escaped(pairs[i].second);
      // The separator after an entry commits it; the last one needs the closing NUL.
      entries_.push_back(
          {pairs[i].first, pairs[i].second, plain.size() + (i + 1 < pairs.size() ? 2 : 1)});
    }
    payload_size_ = plain.size() + 1;
    block_ = Testing::BlockFromPlainText(plain);
  }

  static std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == ' ') out += ' ';
      out += c;
    }
    return out;
  }

  // Parses a damaged copy whose first difference from the block is at `damage`
  // (its size when it is a cut or undamaged): tag intact means true, no value
  // is ever empty, and every entry committed inside the cipher blocks decoded
  // from whole undamaged Base64 groups reads back as written. Returns how many
  // entries were checked.
  size_t CheckDamaged(const std::string& text, size_t damage) {
    ArgumentBlock block;
    const bool tagIntact = damage >= kTagSize && text.size() > kTagSize;
    EXPECT_EQ(tagIntact, block.Parse(text));
    for (const auto& [key, value] : block.GetEntries()) EXPECT_FALSE(value.empty()) << key;
    if (!tagIntact) {
      EXPECT_TRUE(block.GetEntries().empty());
      return 0;
    }
    const size_t body = damage - kTagSize;
    const size_t decoded = std::min(body / 4 * 3, payload_size_);
    const size_t intact =
        damage >= block_.size() ? payload_size_ : decoded / kCipherBlock * kCipherBlock;
    size_t kept = 0;
    for (const Entry& entry : entries_) {
      if (entry.end > intact) break;
      const auto found = block.GetEntries().find(entry.key);
      if (found == block.GetEntries().end()) {
        ADD_FAILURE() << "lost " << entry.key;
        continue;
      }
      EXPECT_EQ(entry.value, found->second) << entry.key;
      ++kept;
    }
    return kept;
  }

  std::vector<Entry> entries_;
  size_t payload_size_ = 0;
  std::string block_;
};

TEST_F(ArgumentBlockSweepTest, EveryTruncation) {
  size_t keptWhole = 0;
  for (size_t length = 0; length <= block_.size(); ++length) {
    SCOPED_TRACE(length);
    const size_t kept = CheckDamaged(block_.substr(0, length), length);
    if (length == block_.size()) keptWhole = kept;
  }
  // Without damage the whole payload is intact: every entry is checked.
  EXPECT_EQ(entries_.size(), keptWhole);
}

TEST_F(ArgumentBlockSweepTest, EverySingleBitFlip) {
  for (size_t at = 0; at < block_.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << bit);
      std::string text = block_;
      text[at] = static_cast<char>(text[at] ^ (1 << bit));
      CheckDamaged(text, at);
    }
  }
}

}  // namespace
}  // namespace Config
