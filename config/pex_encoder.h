#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Config::Pex {

// Token stream alone: greedy longest matches, literals where nothing matches.
std::vector<uint8_t> PexCompress(std::span<const uint8_t> data);

// Whole blob: "PEX\0", the length of data, eight zero bytes, the token stream.
std::vector<uint8_t> PexPack(std::span<const uint8_t> data);

}  // namespace Config::Pex
