#include "foundation/crypt/crc32_engine.h"

#include <array>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Dorn::Crypt::Crc32Engine {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected; x^32 is implied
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

// Runs the bare register (no complement on entry or exit) over the bytes.
uint32_t Advance(uint32_t c, const uint8_t* p, size_t length) {
  for (; length >= kSlices; length -= kSlices, p += kSlices) {
    const uint32_t lo = c ^ LoadLittleEndian32(p);
    const uint32_t hi = LoadLittleEndian32(p + 4);
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; length > 0; --length, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFF];
  return c;
}

uint32_t SlicingBy8(uint32_t crc, const uint8_t* data, size_t length) {
  return ~Advance(~crc, data, length);
}

#if defined(__x86_64__)

// Folding keeps the message as a 128-bit remainder: register bit i is the
// coefficient of x^(127 - i), the first message bit being the highest. A
// 64-bit half H moves N bits further on as H times x^N mod P. With operands
// laid out that way the carry-less product comes out one degree short, so
// the constants are x^(N + 63) for the low (higher-degree) half and x^(N - 1)
// for the high half, each mod P and bit-reversed into the upper 32 bits.
constexpr uint64_t kPolynomialNormal = 0x104C11DB7u;

constexpr uint64_t FoldConstant(int power) {
  uint64_t r = 1;
  for (int i = 0; i < power; ++i) {
    r <<= 1;
    if (r >> 32) r ^= kPolynomialNormal;
  }
  uint64_t reflected = 0;
  for (int d = 0; d < 32; ++d)
    if (r >> d & 1) reflected |= uint64_t(1) << (63 - d);
  return reflected;
}

#define HALCYON_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

HALCYON_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i constants, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                                     _mm_clmulepi64_si128(x, constants, 0x11)),
                       next);
}

HALCYON_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

HALCYON_CLMUL_TARGET uint32_t CarrylessMultiply(uint32_t crc, const uint8_t* p, size_t length) {
  constexpr size_t kLanes = 4;  // independent remainders hide the multiply latency
  constexpr size_t kStride = 16 * kLanes;
  uint32_t c = ~crc;
  if (length >= kStride) {
    const __m128i byStride = _mm_set_epi64x(int64_t(FoldConstant(8 * kStride - 1)),
                                            int64_t(FoldConstant(8 * kStride + 63)));
    const __m128i byOne = _mm_set_epi64x(int64_t(FoldConstant(127)), int64_t(FoldConstant(191)));
    // The running register is the same as XOR into the first four bytes.
    __m128i x[kLanes] = {_mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(c))), Load(p + 16),
                         Load(p + 32), Load(p + 48)};
    for (p += kStride, length -= kStride; length >= kStride; p += kStride, length -= kStride)
      for (size_t i = 0; i < kLanes; ++i) x[i] = Fold(x[i], byStride, Load(p + 16 * i));
    __m128i r = x[0];
    for (size_t i = 1; i < kLanes; ++i) r = Fold(r, byOne, x[i]);
    for (; length >= 16; p += 16, length -= 16) r = Fold(r, byOne, Load(p));
    // The CRC of the remainder's 16 bytes from a zero register is the
    // register after everything folded so far.
    alignas(16) uint8_t remainder[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(remainder), r);
    c = Advance(0, remainder, sizeof remainder);
  }
  return ~Advance(c, p, length);
}

bool HasCarrylessMultiply() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul");
}

#else

constexpr Function CarrylessMultiply = nullptr;
bool HasCarrylessMultiply() { return false; }

#endif

Function Best() { return HasCarrylessMultiply() ? CarrylessMultiply : SlicingBy8; }

std::atomic<Function>& ActiveSlot() {
  static std::atomic<Function> slot{Best()};
  return slot;
}

}  // namespace

Function Get(Kind kind) {
  switch (kind) {
    case Kind::kSlicingBy8:
      return SlicingBy8;
    case Kind::kCarrylessMultiply:
      return HasCarrylessMultiply() ? CarrylessMultiply : nullptr;
  }
  return nullptr;
}

Function Active() { return ActiveSlot().load(std::memory_order_relaxed); }

void SetActive(Function function) { ActiveSlot().store(function, std::memory_order_relaxed); }

}  // namespace Dorn::Crypt::Crc32Engine
