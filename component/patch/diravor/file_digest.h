#pragma once

#include <cstdint>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// From this size on a second thread reads ahead while the caller hashes;
// below it starting a thread would cost more than the overlap saves.
constexpr int64_t kDigestReadAheadBytes = 4 << 20;

// SHA-1 of a file's content, streamed through fixed-size buffers. False (digest left
// untouched) when the file cannot be opened or a read fails; a failed read records
// its errno value followed by kSystemErrorMarker on the calling thread.
bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]);

}  // namespace Component::Patch::DiRavor
