/*
 * Finds longest matches with hash chains over text_, which holds kWindowSize zero bytes followed
 * by the input. Positions are input offsets plus kWindowSize, so early matches can reach into the
 * zeros. FindLongest first chains in every position before the current one, then walks that chain
 * newest first until a candidate lies more than a window back.
 */
#include "config/pex_match_finder.h"

#include <algorithm>

#include "config/pex_format.h"

namespace Config::Pex {

PexMatchFinder::PexMatchFinder(std::span<const uint8_t> data)
    : text_(kWindowSize, 0), head_(1u << 16, -1), prev_(kWindowSize + data.size(), -1) {
  text_.insert(text_.end(), data.begin(), data.end());
}

size_t PexMatchFinder::Key(size_t at) const {
  return (static_cast<size_t>(text_[at]) << 8) | text_[at + 1];
}

void PexMatchFinder::InsertUpTo(size_t end) {
  for (; inserted_ < end && inserted_ + 1 < text_.size(); ++inserted_) {
    const size_t key = Key(inserted_);
    prev_[inserted_] = head_[key];
    head_[key] = static_cast<ptrdiff_t>(inserted_);
  }
}

PexMatchFinder::Match PexMatchFinder::FindLongest(size_t pos) {
  const size_t at = kWindowSize + pos;
  InsertUpTo(at);
  Match best;
  const size_t limit = std::min(kMaxMatch, text_.size() - at);
  // Also keeps Key(at) inside text_: with fewer than two bytes left, at + 1 would be past the end.
  if (limit < kMinMatch) return best;
  for (ptrdiff_t c = head_[Key(at)]; c >= 0 && at - static_cast<size_t>(c) <= kWindowSize;
       c = prev_[c]) {
    const size_t from = static_cast<size_t>(c);
    size_t length = 0;
    while (length < limit && text_[from + length] == text_[at + length]) ++length;
    if (length > best.length) best = {at - from, length};
    // Newest first: the strict > keeps the nearest of equally long matches, and no match can
    // exceed limit.
    if (length == limit) break;
  }
  return best;
}

}  // namespace Config::Pex
