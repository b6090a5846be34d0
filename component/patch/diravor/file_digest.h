#pragma once

#include <cstdint>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// SHA-1 of a file's content, streamed through a fixed-size buffer. False (digest left
// untouched) when the file cannot be opened.
bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]);

}  // namespace Component::Patch::DiRavor
