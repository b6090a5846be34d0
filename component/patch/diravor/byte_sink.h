#pragma once

#include <cstdint>

namespace Component::Patch::DiRavor {

// Where the bytes of a new file go, piece by piece.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes cannot be taken; the error ring tells why.
  virtual bool Write(const void* data, uint32_t length) = 0;
};

}  // namespace Component::Patch::DiRavor
