#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Config::Pex {

// Longest-match search over the 4096-byte window that precedes each input byte,
// the window starting out as 4096 zero bytes. Hash chains keyed by the two bytes
// a match needs at least; every candidate in the window is visited, so the match
// found is the longest one (the nearest among equally long ones).
class PexMatchFinder {
 public:
  struct Match {
    size_t distance = 0;  // 1..4096 bytes behind the current byte
    size_t length = 0;    // 0 when fewer than two bytes match
  };

  explicit PexMatchFinder(std::span<const uint8_t> data);

  // Positions must be asked for in increasing order.
  Match FindLongest(size_t pos);

 private:
  void InsertUpTo(size_t end);
  size_t Key(size_t at) const;

  std::vector<uint8_t> text_;  // zero window followed by the input
  std::vector<ptrdiff_t> head_;
  std::vector<ptrdiff_t> prev_;
  size_t inserted_ = 0;
};

}  // namespace Config::Pex
