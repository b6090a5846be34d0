#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Config::Pex {

// Unpacks a blob made by PexPack into out (exactly the stored length of bytes).
// False, with out empty, when the magic is wrong (letter case is ignored), the
// blob is shorter than its fixed fields, or the stream ends before the stored
// length is produced. Never reads past the blob; a match running past the stored
// length is cut there.
bool PexUnpack(std::span<const uint8_t> blob, std::vector<uint8_t>& out);

}  // namespace Config::Pex
