#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace Config {

// Message id -> text.
using MessageTexts = std::map<int, std::u16string>;

// One blob compiled into the program, found by its integer id.
struct EmbeddedResource {
  int id;
  const uint8_t* data;
  size_t size;
};

// What the loader is handed in place of a module handle: the module's resources.
struct ResourceModule {
  std::span<const EmbeddedResource> resources;

  const EmbeddedResource* Find(int id) const;
};

// This program's own resources, generated at build time from config/messages.
const ResourceModule& ProgramResourceModule();

// Message resource ids by language index: Japanese, English, German, French.
inline constexpr std::array<int, 4> kMessageResourceIds = {206, 207, 209, 208};

// Remembers where load-messages finds its blobs. Called once at start.
void RegisterMessageResources(const ResourceModule* module, const std::array<int, 4>& ids);

// Empties the table, then fills it from the blob registered for languageIndex
// (0..3). False, leaving the table empty, when no module is registered, the index
// or id is unknown, or the blob is not a packed message block.
bool LoadMessages(int languageIndex);

// The loaded text of id, or an empty text. Valid until the next LoadMessages.
const char16_t* GetText(int id);

// The whole loaded table, for callers that list it.
const MessageTexts& LoadedMessages();

}  // namespace Config
