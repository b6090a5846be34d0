#include "platform/registry.h"

#include <string_view>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace Platform {

namespace {

constexpr std::string_view kDefaultRoot = "/etc/halcyon/HKLM";
constexpr std::string_view kDwordPrefix = "dword:";
constexpr std::size_t kDwordDigits = 8;
// A value file longer than this cannot be a REG_DWORD; there is no need to read it whole.
constexpr std::size_t kMaxValueBytes = 64;

std::string ValuePath(const std::string& key, const std::string& valueName) {
  std::string path = RegistryRootFolder();
  path += '/';
  for (char c : key) path += (c == '\\') ? '/' : c;
  path += '/';
  path += valueName;
  return path;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "dword:XXXXXXXX", optionally followed by the line end an editor leaves behind.
bool ParseDword(std::string_view text, uint32_t& value) {
  if (text.substr(0, kDwordPrefix.size()) != kDwordPrefix) return false;
  text.remove_prefix(kDwordPrefix.size());
  if (text.size() < kDwordDigits) return false;
  uint32_t result = 0;
  for (std::size_t i = 0; i < kDwordDigits; ++i) {
    int digit = HexDigitValue(text[i]);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  for (char c : text.substr(kDwordDigits)) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') return false;
  }
  value = result;
  return true;
}

}  // namespace

std::string RegistryRootFolder() {
  std::string root;
  if (!GetEnvironmentValue("HALCYON_REGISTRY_ROOT", &root) || root.empty()) root = kDefaultRoot;
  return root;
}

bool QueryRegistryDword(const std::string& key, const std::string& valueName, uint32_t& value) {
  // Through the file layer: a FIFO or device at the value's name is refused
  // at once (a missing value) instead of blocking the read for ever.
  FileSystem& fs = GetFileSystem();
  FileHandle handle;
  if (fs.Open(ValuePath(key, valueName).c_str(), kOpenRead, &handle) != 0) return false;
  std::string text;
  char buffer[kMaxValueBytes + 1];
  size_t done = 0;
  int error = 0;
  while (text.size() <= kMaxValueBytes &&
         (error = fs.Read(handle, buffer, sizeof buffer - text.size(), &done)) == 0 && done > 0) {
    text.append(buffer, done);
  }
  fs.Close(handle);
  if (error != 0 || text.size() > kMaxValueBytes) return false;
  return ParseDword(text, value);
}

}  // namespace Platform
