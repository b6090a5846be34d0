#pragma once
// The published Blowfish initial P-array (18 words) followed by the four
// S-boxes (256 words each): the fractional hexadecimal digits of pi in
// order. tools/blowfish_tables computes them when the library is built.

#include <cstddef>
#include <cstdint>

namespace Dorn::Crypt {

constexpr size_t kBlowfishPWords = 18;
constexpr size_t kBlowfishTableWords = kBlowfishPWords + 4 * 256;

extern const uint32_t kBlowfishInitialTables[kBlowfishTableWords];

}  // namespace Dorn::Crypt
