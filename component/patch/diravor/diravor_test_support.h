#pragma once
// Helpers shared by the DiRavor tests: files in a private temporary folder,
// sample records, and the calling thread's error codes as a vector.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_format.h"
#include "foundation/error/error.h"
#include "foundation/file/file_test_support.h"
#include "platform/process_test_support.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor::Testing {

using Dorn::File::Testing::Pattern;
using Platform::Testing::RunCommand;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<int> Errors() {
  std::deque<int> codes;
  Dorn::Error::CopyErrors(codes);
  return std::vector<int>(codes.begin(), codes.end());
}

inline FileHeaderV2 SampleHeader(uint8_t version, uint32_t entryCount = 0) {
  FileHeaderV2 header{};
  header.version = version;
  header.entryCount = entryCount;
  return header;
}

// A block header whose digests are filled with `seed` and seed + 1.
inline DeltaDataHeaderV2 SampleBlockHeader(uint8_t operation, uint8_t compression, uint8_t seed) {
  DeltaDataHeaderV2 header{};
  header.operation = operation;
  header.compression = compression;
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    header.oldDigest[i] = uint8_t(seed + i);
    header.newDigest[i] = uint8_t(seed + 1 + i);
  }
  header.auxSize = 7;
  header.newSize = 1000u + seed;
  return header;
}

}  // namespace Component::Patch::DiRavor::Testing
