#include "component/patch/diravor/sha1_engine.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <utility>

namespace Component::Patch::DiRavor::Sha1Engine {
namespace {

constexpr size_t kBlockSize = 64;

uint32_t RotateLeft(uint32_t x, int bits) { return x << bits | x >> (32 - bits); }

uint32_t LoadBigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The message schedule is kept as a rolling window of 16 words.
uint32_t NextWord(uint32_t w[16], int t) {
  const uint32_t word =
      RotateLeft(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  w[t & 15] = word;
  return word;
}

struct Ch {
  static constexpr uint32_t kConstant = 0x5A827999u;
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
};
struct Parity1 {
  static constexpr uint32_t kConstant = 0x6ED9EBA1u;
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
};
struct Maj {
  static constexpr uint32_t kConstant = 0x8F1BBCDCu;
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }
};
struct Parity2 {
  static constexpr uint32_t kConstant = 0xCA62C1D6u;
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
};

// Twenty rounds of one group, starting at round `first`.
template <typename Group>
void Rounds(uint32_t v[5], uint32_t w[16], int first) {
  for (int t = first; t < first + 20; ++t) {
    const uint32_t word = t < 16 ? w[t] : NextWord(w, t);
    const uint32_t temp =
        RotateLeft(v[0], 5) + Group::F(v[1], v[2], v[3]) + v[4] + word + Group::kConstant;
    v[4] = v[3];
    v[3] = v[2];
    v[2] = RotateLeft(v[1], 30);
    v[1] = v[0];
    v[0] = temp;
  }
}

void Portable(uint32_t hash[5], const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += kBlockSize) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(blocks + 4 * t);
    uint32_t v[5] = {hash[0], hash[1], hash[2], hash[3], hash[4]};
    Rounds<Ch>(v, w, 0);
    Rounds<Parity1>(v, w, 20);
    Rounds<Maj>(v, w, 40);
    Rounds<Parity2>(v, w, 60);
    for (int i = 0; i < 5; ++i) hash[i] += v[i];
  }
}

#define HALCYON_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds on the SHA instructions. Registers hold their first word in
// the top lane: abcd = (A, B, C, D), w[g % 4] = words 4g .. 4g + 3. From
// group 4 on, the group's words are expanded from the four groups before it.
template <int G>
HALCYON_SHA_TARGET inline void FourRounds(__m128i& abcd, __m128i& previous, __m128i e,
                                          __m128i (&w)[4]) {
  if constexpr (G >= 4) {
    const __m128i partial =
        _mm_xor_si128(_mm_sha1msg1_epu32(w[G % 4], w[(G + 1) % 4]), w[(G + 2) % 4]);
    w[G % 4] = _mm_sha1msg2_epu32(partial, w[(G + 3) % 4]);
  }
  // E of the first group is the stored word; later ones follow from A four
  // rounds back.
  const __m128i wordsAndE =
      G == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(previous, w[G % 4]);
  previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, wordsAndE, G / 5);
}

template <int... G>
HALCYON_SHA_TARGET inline void AllRounds(__m128i& abcd, __m128i& previous, __m128i e,
                                         __m128i (&w)[4], std::integer_sequence<int, G...>) {
  (FourRounds<G>(abcd, previous, e, w), ...);
}

// How far ahead of the block being hashed its bytes are asked for. A piece
// read by another thread sits in that core's cache, and fetching it line by
// line on demand stalls the rounds: FileDigest hashed 256 MiB read ahead in
// 0.20 s of CPU against 0.145 s with this distance (1 KiB and 2 KiB alike).
// Asking past the end of the input is harmless: a prefetch never faults
// (the address is formed as an integer, not as a pointer past the input).
constexpr size_t kPrefetchDistance = 1024;

HALCYON_SHA_TARGET void ShaExtensions(uint32_t hash[5], const uint8_t* blocks, size_t count) {
  const __m128i byteSwap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_set_epi32(int(hash[0]), int(hash[1]), int(hash[2]), int(hash[3]));
  __m128i e = _mm_set_epi32(int(hash[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += kBlockSize) {
    _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(blocks) + kPrefetchDistance), _MM_HINT_T0);
    const auto* words = reinterpret_cast<const __m128i*>(blocks);
    __m128i w[4] = {_mm_shuffle_epi8(_mm_loadu_si128(words), byteSwap),
                    _mm_shuffle_epi8(_mm_loadu_si128(words + 1), byteSwap),
                    _mm_shuffle_epi8(_mm_loadu_si128(words + 2), byteSwap),
                    _mm_shuffle_epi8(_mm_loadu_si128(words + 3), byteSwap)};
    const __m128i startAbcd = abcd;
    __m128i previous = abcd;
    AllRounds(abcd, previous, e, w, std::make_integer_sequence<int, 20>());
    e = _mm_sha1nexte_epu32(previous, e);
    abcd = _mm_add_epi32(abcd, startAbcd);
  }
  hash[0] = uint32_t(_mm_extract_epi32(abcd, 3));
  hash[1] = uint32_t(_mm_extract_epi32(abcd, 2));
  hash[2] = uint32_t(_mm_extract_epi32(abcd, 1));
  hash[3] = uint32_t(_mm_extract_epi32(abcd, 0));
  hash[4] = uint32_t(_mm_extract_epi32(e, 3));
}

// Asked through cpuid: not every compiler knows "sha" as a __builtin_cpu_supports feature.
bool HasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = ecx & (1u << 9), sse41 = ecx & (1u << 19);
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = ebx & (1u << 29);
  return sha && sse41 && ssse3;
}

std::atomic<Function>& ActiveSlot() {
  static std::atomic<Function> slot{HasShaExtensions() ? ShaExtensions : Portable};
  return slot;
}

}  // namespace

Function Get(Kind kind) {
  switch (kind) {
    case Kind::kPortable:
      return Portable;
    case Kind::kShaExtensions:
      return HasShaExtensions() ? ShaExtensions : nullptr;
  }
  return nullptr;
}

Function Active() { return ActiveSlot().load(std::memory_order_relaxed); }

void SetActive(Function function) { ActiveSlot().store(function, std::memory_order_relaxed); }

}  // namespace Component::Patch::DiRavor::Sha1Engine
