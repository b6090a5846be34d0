#pragma once

#include <cstdint>
#include <string>

namespace Testing {

// A made-up game install, the same bytes on every machine: about three
// hundred files in nested folders, text that compresses and data that does
// not, and one large archive. Each later version changes some files, adds
// and removes others, and adds and removes folders, so that patches between
// versions exercise every kind of change.
struct SampleTreeOptions {
  uint64_t largeFileBytes = 2u << 20;
};

// Writes version `version` (0, 1, 2, ...) into `folder`, which must not exist.
bool WriteSampleTree(const std::string& folder, int version, const SampleTreeOptions& options);

// Empty when the two trees hold the same folders and the same bytes in the
// same files; else a line naming the first difference.
std::string CompareTrees(const std::string& expected, const std::string& actual);

}  // namespace Testing
