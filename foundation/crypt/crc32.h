#pragma once

#include <cstddef>
#include <cstdint>

namespace Dorn::Crypt {

// Running CRC-32 (the zlib/PNG polynomial). The stored value is always the
// finished CRC of everything fed so far, so it can be compared or continued.
class Crc32 {
 public:
  Crc32() = default;
  Crc32(const void* data, size_t length);
  virtual ~Crc32() = default;

  // Continues the CRC over further bytes and returns the new value; null
  // data resets the value to 0.
  uint32_t Update(const void* data, size_t length);
  uint32_t GetValue() const { return value_; }

 private:
  uint32_t value_ = 0;
};

}  // namespace Dorn::Crypt
