// ArgumentBlock: any command line parses cleanly, both as it comes and with its
// bytes as the deciphered plain text of a block; a pair set from the input comes
// back unchanged through Serialize and Parse; the token splitter takes any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/argument_block.h"
#include "config/argument_block_test_support.h"
#include "foundation/misc/utf8_string.h"
#include "fuzz/fuzz_check.h"

namespace {

using Config::ArgumentBlock;
using Dorn::Misc::Utf8String;

void CheckParsed(const ArgumentBlock& block) {
  for (const auto& [key, value] : block.GetEntries()) FUZZ_CHECK(!value.empty());
  block.IsFresh();
}

void ParseCommandLine(std::string_view text) {
  ArgumentBlock block;
  const bool expected = text.size() > ArgumentBlock::kTag.size() &&
                        text.find(ArgumentBlock::kTag) != std::string_view::npos;
  FUZZ_CHECK(block.Parse(text) == expected);
  CheckParsed(block);
  const std::string& serialized = block.Serialize();
  FUZZ_CHECK(serialized.starts_with(ArgumentBlock::kTag));
  FUZZ_CHECK(serialized.ends_with(ArgumentBlock::kTerminator));
}

// Whatever precedes the tag (program path, other arguments) is ignored.
void ParsePlainText(std::string_view plain) {
  const std::string text = Config::Testing::BlockFromPlainText(plain);
  ArgumentBlock block;
  FUZZ_CHECK(block.Parse(text));
  CheckParsed(block);
  ArgumentBlock prefixed;
  FUZZ_CHECK(prefixed.Parse("\"/opt/game/updater ////\" -x " + text));
  FUZZ_CHECK(prefixed.GetEntries() == block.GetEntries());
}

// Key and value are the input's first two zero-terminated pieces.
void RoundTrip(std::string_view input) {
  const size_t keyEnd = std::min(input.find('\0'), input.size());
  const std::string_view key = input.substr(0, keyEnd);
  const std::string_view rest = input.substr(std::min(keyEnd + 1, input.size()));
  const std::string_view value = rest.substr(0, rest.find('\0'));
  if (value.empty()) return;
  ArgumentBlock written;
  written.Set("InstallDir", "D:\\Game Data");
  written.Set(key, value);
  ArgumentBlock read;
  FUZZ_CHECK(read.Parse(written.Serialize()));
  FUZZ_CHECK(read.Get(key) == value);
  if (key != "InstallDir") FUZZ_CHECK(read.Get("InstallDir") == "D:\\Game Data");
  FUZZ_CHECK(read.IsFresh());
}

void SplitTokens(std::string_view input) {
  const Utf8String text(input.data(), static_cast<int>(input.size()));
  std::vector<Utf8String> tokens;
  ArgumentBlock::SplitTokens(text, Utf8String("\" "), tokens);
  uint32_t bytes = 0;
  for (const Utf8String& token : tokens) {
    FUZZ_CHECK(!token.IsEmpty());
    bytes += token.GetByteLength();
  }
  FUZZ_CHECK(bytes <= text.GetByteLength());
  ArgumentBlock block;
  block.SetTokenPairs(tokens);
  FUZZ_CHECK(block.GetEntries().size() <= tokens.size() / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ParseCommandLine(input);
  ParsePlainText(input);
  RoundTrip(input);
  SplitTokens(input);
  return 0;
}
