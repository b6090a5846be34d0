#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Dorn::Data {

// Process-wide pooled allocator behind string storage and path buffers.
// `size` and `category` given to TrackedFree must be those of the allocation.
// Blocks are aligned to 4 bytes only (they follow a 4-byte header).
void* TrackedAlloc(size_t size, int category);
void TrackedFree(void* pointer, size_t size, int category);

// Diagnostics of the process-wide instance.
int32_t TrackedLiveAllocations();
bool TrackedPoolsCreated();
int32_t TrackedCategoryBytes(int category);

// Six fixed-size pools with a general-heap fallback, serialised by a
// sleeping spin lock. Pools exist only while some allocation is live.
class TrackedPoolAllocator {
 public:
  static constexpr int kClassCount = 6;
  static constexpr int kCategoryCount = 100;

  static constexpr uint32_t kBlockSizes[kClassCount] = {64, 128, 256, 512, 1024, 2048};
  static constexpr uint32_t kBlockCounts[kClassCount] = {12768, 1024, 1024, 256, 128, 32};

  constexpr TrackedPoolAllocator() = default;
  ~TrackedPoolAllocator();
  TrackedPoolAllocator(const TrackedPoolAllocator&) = delete;
  TrackedPoolAllocator& operator=(const TrackedPoolAllocator&) = delete;

  void* Alloc(size_t size, int category);
  void Free(void* pointer, size_t size, int category);

  int32_t LiveAllocations() const;
  bool PoolsCreated() const;
  int32_t CategoryBytes(int category) const;
  // Free blocks of class 1-6 (0 while the pools do not exist).
  uint32_t FreeBlocks(int sizeClass) const;

  // Header of a block handed out: class 1-6, or 0 for a heap block, and
  // the size recorded beside it (low 24 bits of the request for heap blocks).
  static int BlockClass(const void* pointer);
  static uint32_t BlockSize(const void* pointer);

 private:
  // Blocks [0, carved) of the area have their headers and are handed out or
  // on the free stack; the blocks above `carved` are free and untouched.
  struct SizeClass {
    uint8_t* area;
    uint8_t** freeStack;
    uint32_t freeCount;
    uint32_t carved;
  };

  class Guard;
  static int CategoryIndex(int category);
  void CreatePools();
  void ReleasePools();

  mutable std::atomic<int32_t> lock_{0};
  int32_t categoryBytes_[kCategoryCount] = {};
  int32_t live_ = 0;
  bool poolsCreated_ = false;
  SizeClass classes_[kClassCount] = {};
};

}  // namespace Dorn::Data
