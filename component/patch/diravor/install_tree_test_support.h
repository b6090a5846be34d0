#pragma once
// Test helpers for real install folders: files, digests, tree snapshots,
// zlib data and a volume with chosen free space and cluster size.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "component/patch/diravor/sha1.h"
#include "platform/file_system.h"

namespace Component::Patch::DiRavor::Testing {

namespace fs = std::filesystem;

// The all-zero digest that stands for a missing file.
inline const std::string kNoFile(20, '\0');

inline std::string Digest(const std::string& bytes) {
  Sha1 sha;
  sha.Input(bytes.data(), bytes.size());
  uint8_t digest[Sha1::kDigestSize];
  sha.Result(digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
  if (!fs::is_regular_file(path)) return "<missing>";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Relative path -> content for files, "<dir>" for directories.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
  }
  return tree;
}

inline std::string Compress(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

inline uint32_t Permissions(const fs::path& path) {
  return static_cast<uint32_t>(fs::status(path).permissions()) & 07777;
}

// A volume whose free space and cluster size the test chooses.
class VolumeStub : public Platform::FileSystemWrapper {
 public:
  VolumeStub(uint32_t clusterSize, uint64_t freeSpace)
      : FileSystemWrapper(Platform::GetDefaultFileSystem()),
        clusterSize(clusterSize),
        freeSpace(freeSpace) {}
  int GetVolumeSpace(const char*, Platform::VolumeSpace* space) override {
    space->availableBytes = freeSpace;
    space->fragmentSize = clusterSize;
    return 0;
  }
  uint32_t clusterSize;
  uint64_t freeSpace;
};

}  // namespace Component::Patch::DiRavor::Testing
