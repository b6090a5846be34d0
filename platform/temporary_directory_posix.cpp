#include "platform/temporary_directory.h"

#include <stdlib.h>

#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace Platform {
namespace {

// Removal goes straight to the kernel so that a test's injected failures
// cannot leave the folder behind.
void RemoveTree(const std::string& path) {
  FileSystem& fs = GetDefaultFileSystem();
  // Read-only folders cannot lose their entries until they are writable again.
  fs.SetPermissions(path.c_str(), 0700);
  std::vector<DirectoryEntry> entries;
  fs.ListDirectory(path.c_str(), &entries);
  for (const DirectoryEntry& entry : entries) {
    std::string child = path + "/" + entry.name;
    if (entry.isDirectory) {
      RemoveTree(child);
    } else {
      fs.Unlink(child.c_str());
    }
  }
  fs.RemoveDirectory(path.c_str());
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  std::string base;
  if (!GetEnvironmentValue("TMPDIR", &base) || base.empty()) base = "/tmp";
  std::string pattern = base + "/halcyon-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string TemporaryDirectory::Join(const std::string& name) const { return path_ + "/" + name; }

}  // namespace Platform
