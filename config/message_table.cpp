/*
 * Loads one language's message texts from a packed block compiled into the program and serves them
 * by id. RegisterMessageResources records the module and the per-language ids once. LoadMessages
 * then unpacks the chosen blob and walks its records into a global map, which GetText and
 * LoadedMessages read.
 */
#include "config/message_table.h"

#include <vector>

#include "config/pex_decoder.h"

namespace Config {
namespace {

constexpr size_t kBlockHeaderSize = 16;
constexpr size_t kRecordHeaderSize = 4;

struct Registration {
  const ResourceModule* module = nullptr;
  std::array<int, 4> ids{};
};

// Filled on the UI thread at start, read-only afterwards.
Registration g_registration;
MessageTexts g_table;

// The value is little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t ReadU16(const std::vector<uint8_t>& block, size_t at) {
  return static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
}

// Records from offset 16 until a size of 0. A record that claims more than the
// block holds, or less than its own header, ends the walk unread.
void ReadRecords(const std::vector<uint8_t>& block, MessageTexts& table) {
  // Each record holds its byte size, its id and then UTF-16 units up to a zero unit. For example,
  // a record of size 10 at offset 16 has its id at 18 and at most three units at 20..25, and the
  // next record begins at 26.
  for (size_t at = kBlockHeaderSize; at + 2 <= block.size();) {
    const size_t size = ReadU16(block, at);
    if (size < kRecordHeaderSize || size > block.size() - at) return;
    std::u16string text;
    for (size_t unit = at + kRecordHeaderSize; unit + 2 <= at + size; unit += 2) {
      const char16_t c = ReadU16(block, unit);
      if (c == 0) break;
      text.push_back(c);
    }
    // A repeated id replaces the earlier text.
    table[ReadU16(block, at + 2)] = std::move(text);
    at += size;
  }
}

}  // namespace

const EmbeddedResource* ResourceModule::Find(int id) const {
  for (const EmbeddedResource& resource : resources) {
    if (resource.id == id) return &resource;
  }
  return nullptr;
}

void RegisterMessageResources(const ResourceModule* module, const std::array<int, 4>& ids) {
  g_registration = {module, ids};
}

bool LoadMessages(int languageIndex) {
  // Cleared first, so every false return leaves the table empty.
  g_table.clear();
  if (g_registration.module == nullptr || languageIndex < 0 ||
      static_cast<size_t>(languageIndex) >= g_registration.ids.size()) {
    return false;
  }
  const EmbeddedResource* resource = g_registration.module->Find(g_registration.ids[languageIndex]);
  if (resource == nullptr || resource->size == 0) return false;
  std::vector<uint8_t> block;
  if (!Pex::PexUnpack({resource->data, resource->size}, block)) return false;
  ReadRecords(block, g_table);
  return true;
}

const char16_t* GetText(int id) {
  const auto found = g_table.find(id);
  // The pointer refers into the map's string, which the next LoadMessages destroys.
  return found == g_table.end() ? u"" : found->second.c_str();
}

const MessageTexts& LoadedMessages() { return g_table; }

}  // namespace Config
