#pragma once
// The CRC-32 routines behind Crc32: slicing-by-8 tables everywhere and, where
// the CPU has carry-less multiplication, folding with PCLMULQDQ. Crc32 calls
// Active(); the tests pin each routine in turn to check them against each
// other.

#include <cstddef>
#include <cstdint>

namespace Dorn::Crypt::Crc32Engine {

enum class Kind { kSlicingBy8, kCarrylessMultiply };

// Continues a finished CRC-32 value over further bytes.
using Function = uint32_t (*)(uint32_t crc, const uint8_t* data, size_t length);

// The routine of that kind, or null when this CPU cannot run it.
Function Get(Kind kind);

// The routine Crc32 uses: the fastest one this CPU runs, unless SetActive
// pinned another.
Function Active();
void SetActive(Function function);

}  // namespace Dorn::Crypt::Crc32Engine
