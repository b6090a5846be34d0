#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/environment.h"
#include "platform/temporary_directory.h"

namespace Fuzz {

// The process's private folder for the files a target hands to code that reads
// paths: in memory (/dev/shm) where there is one, removed when the process ends.
inline const Platform::TemporaryDirectory& ScratchRoot() {
  static const Platform::TemporaryDirectory root = [] {
    std::string tmp;
    if ((!Platform::GetEnvironmentValue("TMPDIR", &tmp) || tmp.empty()) &&
        std::filesystem::is_directory("/dev/shm")) {
      Platform::SetEnvironmentValue("TMPDIR", "/dev/shm");
    }
    return Platform::TemporaryDirectory();
  }();
  return root;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace Fuzz
