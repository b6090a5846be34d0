#include "foundation/crypt/blowfish.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace Dorn::Crypt {
namespace {

constexpr size_t kPWords = Blowfish::kRounds + 2;
constexpr size_t kSWords = 4 * 256;
constexpr size_t kTableWords = kPWords + kSWords;

// Fixed-point number in base 2^32: word 0 is the integer part, the rest the
// fraction, most significant first.
using Fixed = std::vector<uint32_t>;

// x /= divisor, skipping the leading words known to be zero.
void DivideInPlace(Fixed& x, uint32_t divisor, size_t first) {
    uint64_t remainder = 0;
    for (size_t i = first; i < x.size(); ++i) {
        const uint64_t current = remainder << 32 | x[i];
        x[i] = uint32_t(current / divisor);
        remainder = current % divisor;
    }
}

// sum += x / divisor, dividing only the words from first on; quotient is
// scratch space of the same size.
void AddQuotient(Fixed& sum, const Fixed& x, uint32_t divisor, size_t first, Fixed& quotient) {
    std::copy(x.begin() + first, x.end(), quotient.begin() + first);
    DivideInPlace(quotient, divisor, first);
    uint64_t carry = 0;
    for (size_t i = sum.size(); i-- > 0 && (i >= first || carry);) {
        const uint64_t total = uint64_t(sum[i]) + (i >= first ? quotient[i] : 0) + carry;
        sum[i] = uint32_t(total);
        carry = total >> 32;
    }
}

void Subtract(Fixed& x, const Fixed& y) {
    uint64_t borrow = 0;
    for (size_t i = x.size(); i-- > 0;) {
        const uint64_t need = uint64_t(y[i]) + borrow;
        borrow = x[i] < need;
        x[i] = uint32_t(x[i] - need);
    }
}

// arctan(1/x) by its alternating Taylor series, odd and even terms summed
// apart. Each truncated division costs at most one unit in the last word,
// which the guard words absorb.
Fixed ArcTanOfInverse(uint32_t x, size_t words) {
    Fixed added(words, 0), subtracted(words, 0), power(words, 0), scratch(words, 0);
    power[0] = 1;
    DivideInPlace(power, x, 0);
    size_t first = 0;
    for (uint32_t k = 0;; ++k) {
        while (first < words && power[first] == 0) ++first;
        if (first == words) break;
        AddQuotient(k % 2 ? subtracted : added, power, 2 * k + 1, first, scratch);
        DivideInPlace(power, x * x, first);
    }
    Subtract(added, subtracted);
    return added;
}

void MultiplyInPlace(Fixed& x, uint32_t factor) {
    uint64_t carry = 0;
    for (size_t i = x.size(); i-- > 0;) {
        const uint64_t product = uint64_t(x[i]) * factor + carry;
        x[i] = uint32_t(product);
        carry = product >> 32;
    }
}

// The published initial P-array and S-boxes are the fractional hexadecimal
// digits of pi in order; computing them (Machin: pi = 16 atan 1/5 - 4 atan
// 1/239) keeps a kilobyte-sized hand-copied table out of the source.
std::array<uint32_t, kTableWords> ComputePiFraction() {
    constexpr size_t kGuardWords = 4;
    constexpr size_t kWords = 1 + kTableWords + kGuardWords;
    Fixed pi = ArcTanOfInverse(5, kWords);
    MultiplyInPlace(pi, 16);
    Fixed small = ArcTanOfInverse(239, kWords);
    MultiplyInPlace(small, 4);
    Subtract(pi, small);
    std::array<uint32_t, kTableWords> fraction;
    std::copy(pi.begin() + 1, pi.begin() + 1 + kTableWords, fraction.begin());
    return fraction;
}

const std::array<uint32_t, kTableWords>& InitialTables() {
    static const std::array<uint32_t, kTableWords> tables = ComputePiFraction();
    return tables;
}

uint32_t LoadLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittleEndian32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

Blowfish::Blowfish() {
    const auto& tables = InitialTables();
    std::memcpy(p_, tables.data(), sizeof p_);
    std::memcpy(s_, tables.data() + kPWords, sizeof s_);
}

void Blowfish::Init(const void* key, size_t length) {
    *this = Blowfish();
    const auto* bytes = static_cast<const uint8_t*>(key);
    if (bytes && length > 0) {
        size_t next = 0;
        for (uint32_t& p : p_) {
            uint32_t word = 0;
            for (int i = 0; i < 4; ++i, next = (next + 1) % length) word = word << 8 | bytes[next];
            p ^= word;
        }
    }
    uint32_t left = 0, right = 0;
    auto fill = [&](uint32_t* words, size_t count) {
        for (size_t i = 0; i < count; i += 2) {
            EncryptBlock(left, right);
            words[i] = left;
            words[i + 1] = right;
        }
    };
    fill(p_, kPWords);
    fill(&s_[0][0], kSWords);
}

uint32_t Blowfish::F(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 255]) ^ s_[2][(x >> 8) & 255]) + s_[3][x & 255];
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < kRounds; ++i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    right = r ^ p_[kRounds];
    left = l ^ p_[kRounds + 1];
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    right = r ^ p_[1];
    left = l ^ p_[0];
}

void Blowfish::ProcessBuffer(const void* source, void* destination, size_t length, BlockFunction block) const {
    if (length == 0) return;
    // memmove: callers may hand overlapping ranges.
    if (source != destination) std::memmove(destination, source, length);
    auto* bytes = static_cast<uint8_t*>(destination);
    for (size_t offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t left = LoadLittleEndian32(bytes + offset);
        uint32_t right = LoadLittleEndian32(bytes + offset + 4);
        (this->*block)(left, right);
        StoreLittleEndian32(bytes + offset, left);
        StoreLittleEndian32(bytes + offset + 4, right);
    }
}

void Blowfish::Encrypt(const void* source, void* destination, size_t length) const {
    ProcessBuffer(source, destination, length, &Blowfish::EncryptBlock);
}

void Blowfish::Decrypt(const void* source, void* destination, size_t length) const {
    ProcessBuffer(source, destination, length, &Blowfish::DecryptBlock);
}

}  // namespace Dorn::Crypt
