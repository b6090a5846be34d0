// Message-table loader: any blob loads cleanly (a refused one leaves the table
// empty); any block packed by the build's packer unpacks to itself and loads.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/message_table.h"
#include "config/pex_decoder.h"
#include "config/pex_encoder.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace Config;

// Registers the blob as the only resource, under id 700, loads, then registers again with no
// module and kMessageResourceIds, so the module built on this stack frame is not left registered
// once the call returns.
bool LoadBlob(std::span<const uint8_t> blob) {
  const EmbeddedResource resources[] = {{700, blob.data(), blob.size()}};
  const ResourceModule module{resources};
  RegisterMessageResources(&module, {700, 701, 702, 703});
  const bool loaded = LoadMessages(0);
  RegisterMessageResources(nullptr, kMessageResourceIds);
  return loaded;
}

// A refused load must leave nothing behind, and every loaded entry must be reachable again through
// GetText.
void CheckTable(bool loaded) {
  if (!loaded) FUZZ_CHECK(LoadedMessages().empty());
  for (const auto& [id, text] : LoadedMessages()) {
    FUZZ_CHECK(id >= 0 && id <= 0xFFFF);
    FUZZ_CHECK(text.find(u'\0') == std::u16string::npos);
    FUZZ_CHECK(GetText(id) == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  std::vector<uint8_t> unpacked;
  const bool unpacks = Pex::PexUnpack(input, unpacked);
  FUZZ_CHECK(unpacks || unpacked.empty());
  const bool loaded = LoadBlob(input);
  // Loading follows unpacking exactly, except that an empty blob is refused even though it may
  // unpack.
  FUZZ_CHECK(loaded == (unpacks && size > 0));
  CheckTable(loaded);

  // Packing any bytes must give a block that unpacks to the same bytes and always loads.
  const std::vector<uint8_t> packed = Pex::PexPack(input);
  FUZZ_CHECK(Pex::PexUnpack(packed, unpacked));
  FUZZ_CHECK(std::equal(unpacked.begin(), unpacked.end(), input.begin(), input.end()));
  FUZZ_CHECK(LoadBlob(packed));
  CheckTable(true);
  return 0;
}
