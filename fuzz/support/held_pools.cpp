// Linked into every fuzz program. The tracked allocator releases its pools
// when the last block goes and makes them again (some 1.5 MB, every block's
// header written) with the next one: once per input in a fuzz run, most of
// its time. One block held for the whole run keeps the pools.
#include "foundation/data/tracked_allocator.h"

namespace {

[[maybe_unused]] void* const kHeldBlock = Dorn::Data::TrackedAlloc(1, 0);

}  // namespace
