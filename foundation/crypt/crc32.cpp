#include "foundation/crypt/crc32.h"

#include <array>

namespace Dorn::Crypt {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table k advances the register by one byte followed by k zero bytes, which
// lets eight bytes be folded in with eight independent look-ups.
constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

uint32_t LoadLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Continue(uint32_t crc, const uint8_t* p, size_t length) {
    uint32_t c = ~crc;
    for (; length >= kSlices; length -= kSlices, p += kSlices) {
        const uint32_t lo = c ^ LoadLittleEndian32(p);
        const uint32_t hi = LoadLittleEndian32(p + 4);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    for (; length > 0; --length, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFF];
    return ~c;
}

}  // namespace

Crc32::Crc32(const void* data, size_t length) { Update(data, length); }

uint32_t Crc32::Update(const void* data, size_t length) {
    value_ = data ? Continue(value_, static_cast<const uint8_t*>(data), length) : 0;
    return value_;
}

}  // namespace Dorn::Crypt
