/*
 * Continues the stored CRC-32 through the routine that Crc32Engine::Active returns; null data
 * resets it to zero.
 */
#include "foundation/crypt/crc32.h"

#include "foundation/crypt/crc32_engine.h"

namespace Dorn::Crypt {

Crc32::Crc32(const void* data, size_t length) { Update(data, length); }

uint32_t Crc32::Update(const void* data, size_t length) {
  value_ = data ? Crc32Engine::Active()(value_, static_cast<const uint8_t*>(data), length) : 0;
  return value_;
}

}  // namespace Dorn::Crypt
