#pragma once

#include <cstddef>
#include <cstdint>

// Layout of a packed message blob: "PEX\0", the unpacked length (u32 LE), eight
// reserved bytes, then an LZ bit stream over a 4096-byte window that starts out zero.
namespace Config::Pex {

inline constexpr char kMagic[4] = {'P', 'E', 'X', '\0'};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kLengthOffset = 4;
inline constexpr size_t kMinBlobSize = 8;  // magic and length; the reserved bytes are never read

inline constexpr size_t kWindowSize = 4096;
inline constexpr int kOffsetBits = 12;
inline constexpr int kLengthBits = 4;
inline constexpr size_t kMinMatch = 2;
inline constexpr size_t kMaxMatch = kMinMatch + (1u << kLengthBits) - 1;  // 17

}  // namespace Config::Pex
