#include <windows.h>

#include <vector>

#include "app/message_resources.h"

namespace App {
namespace {

// The module's resources of type "BINARY" with the message ids; a missing or
// empty one is left out, so loading that language fails as the loader says.
std::vector<Config::EmbeddedResource> FindMessageResources() {
  std::vector<Config::EmbeddedResource> found;
  HMODULE module = GetModuleHandleW(nullptr);
  for (int id : Config::kMessageResourceIds) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"BINARY");
    if (info == nullptr) continue;
    HGLOBAL loaded = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) continue;
    found.push_back({id, static_cast<const uint8_t*>(data), size});
  }
  return found;
}

}  // namespace

const Config::ResourceModule& ProgramMessageResources() {
  // Resources of the program's own module live as long as the process.
  static const std::vector<Config::EmbeddedResource> kFound = FindMessageResources();
  static const Config::ResourceModule kModule{kFound};
  return kModule;
}

}  // namespace App
