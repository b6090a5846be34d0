/*
 * Implements the pooled allocator: each request gets a 4-byte header recording its size class and
 * size. It is then served from the first pool whose blocks are strictly larger, or from malloc.
 * Pools are allocated by the first Alloc while none exist. They are released by whichever Free or
 * failed Alloc brings the live count to zero. Every public member takes the sleeping spin lock
 * through Guard, and one never-destroyed instance backs the TrackedAlloc free functions.
 */
#include "foundation/data/tracked_allocator.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace Dorn::Data {

namespace {

constexpr size_t kHeaderBytes = 4;

uint32_t MakeHeader(int sizeClass, size_t size) {
  // Low 8 bits hold the class, 0 for heap, and the size is shifted left 8, so only 24 bits of size
  // survive; class 2 with size 128 gives 0x8002.
  return static_cast<uint32_t>(sizeClass) | (static_cast<uint32_t>(size) << 8);
}

uint32_t ReadHeader(const void* pointer) {
  uint32_t header;
  // memcpy reads the header without needing the address to be 4-byte aligned and without breaking
  // aliasing rules.
  std::memcpy(&header, static_cast<const uint8_t*>(pointer) - kHeaderBytes, sizeof header);
  return header;
}

void WriteHeader(uint8_t* at, uint32_t header) { std::memcpy(at, &header, sizeof header); }

}  // namespace

// Holders of the lock sleep 1 ms between attempts instead of spinning hot.
class TrackedPoolAllocator::Guard {
 public:
  explicit Guard(std::atomic<int32_t>& lock) : lock_(lock) {
    // Whoever moves the counter from 0 to 1 holds the lock; every other caller undoes its
    // increment and retries after 1 ms.
    while (lock_.fetch_add(1) + 1 != 1) {
      lock_.fetch_sub(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Guard() { lock_.fetch_sub(1); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::atomic<int32_t>& lock_;
};

TrackedPoolAllocator::~TrackedPoolAllocator() { ReleasePools(); }

int TrackedPoolAllocator::CategoryIndex(int category) {
  // Out-of-range numbers (negative ones too) share the last counter.
  return (category < 0 || category >= kCategoryCount) ? kCategoryCount - 1 : category;
}

void TrackedPoolAllocator::CreatePools() {
  for (int i = 0; i < kClassCount; ++i) {
    SizeClass& c = classes_[i];
    const size_t stride = kBlockSizes[i] + kHeaderBytes;
    // Each stride is the block size plus the 4-byte header, so class 1 asks for 12768 × 68 =
    // 868224 bytes.
    c.area = static_cast<uint8_t*>(std::malloc(kBlockCounts[i] * stride));
    c.freeStack = static_cast<uint8_t**>(std::malloc(kBlockCounts[i] * sizeof(uint8_t*)));
    if (c.area == nullptr || c.freeStack == nullptr) {
      // Without every pool the heap serves all requests; retried on the next creation.
      ReleasePools();
      return;
    }
    // Blocks are carved when first handed out, so the pages of an area count
    // in the resident memory only once they are used.
    c.freeCount = 0;
    c.carved = 0;
  }
  poolsCreated_ = true;
}

void TrackedPoolAllocator::ReleasePools() {
  for (SizeClass& c : classes_) {
    std::free(c.area);
    std::free(c.freeStack);
    c.area = nullptr;
    c.freeStack = nullptr;
    c.freeCount = 0;
    c.carved = 0;
  }
  poolsCreated_ = false;
}

void* TrackedPoolAllocator::Alloc(size_t size, int category) {
  Guard guard(lock_);
  int32_t& counter = categoryBytes_[CategoryIndex(category)];
  // Adding as unsigned wraps instead of overflowing a signed int, so huge totals wrap the counter
  // rather than being undefined.
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(size));
  // CreatePools may fail and leave poolsCreated_ false; the request then goes to the heap below.
  if (!poolsCreated_) CreatePools();
  ++live_;

  if (poolsCreated_) {
    for (int i = 0; i < kClassCount; ++i) {
      // Only a block strictly larger than the request is taken: a 64-byte request skips class 1
      // and lands in class 2.
      if (kBlockSizes[i] <= size) continue;
      SizeClass& c = classes_[i];
      // A returned block still carries the header written when it was carved, so none is written
      // again.
      if (c.freeCount > 0) return c.freeStack[--c.freeCount] + kHeaderBytes;
      if (c.carved == kBlockCounts[i]) break;  // no larger class is tried
      uint8_t* block = c.area + c.carved++ * (kBlockSizes[i] + kHeaderBytes);
      WriteHeader(block, MakeHeader(i + 1, kBlockSizes[i]));
      return block + kHeaderBytes;
    }
  }
  // The header must not wrap the request round to a tiny block.
  uint8_t* block = size <= SIZE_MAX - kHeaderBytes
                       ? static_cast<uint8_t*>(std::malloc(size + kHeaderBytes))
                       : nullptr;
  if (block == nullptr) {
    // A failed request leaves nothing live to free later.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) - static_cast<uint32_t>(size));
    // This call may have created the pools, so releasing them here keeps pools existing only while
    // something is live.
    if (--live_ == 0) ReleasePools();
    return nullptr;
  }
  WriteHeader(block, MakeHeader(0, size));
  return block + kHeaderBytes;
}

void TrackedPoolAllocator::Free(void* pointer, size_t size, int category) {
  if (pointer == nullptr) return;
  Guard guard(lock_);
  int32_t& counter = categoryBytes_[CategoryIndex(category)];
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) - static_cast<uint32_t>(size));
  --live_;

  uint8_t* block = static_cast<uint8_t*>(pointer) - kHeaderBytes;
  // The class comes from the header, not from size, so pool and heap blocks are told apart
  // whatever size the caller passes.
  const int sizeClass = BlockClass(pointer);
  if (sizeClass == 0) {
    std::free(block);
  } else {
    SizeClass& c = classes_[sizeClass - 1];
    // The free stack has a slot for every block of its class, so this push stays in bounds as long
    // as each block is freed once.
    c.freeStack[c.freeCount++] = block;
  }
  if (live_ == 0) ReleasePools();
}

int32_t TrackedPoolAllocator::LiveAllocations() const {
  Guard guard(lock_);
  return live_;
}

bool TrackedPoolAllocator::PoolsCreated() const {
  Guard guard(lock_);
  return poolsCreated_;
}

int32_t TrackedPoolAllocator::CategoryBytes(int category) const {
  Guard guard(lock_);
  return categoryBytes_[CategoryIndex(category)];
}

uint32_t TrackedPoolAllocator::FreeBlocks(int sizeClass) const {
  Guard guard(lock_);
  const SizeClass& c = classes_[sizeClass - 1];
  // Free blocks are the returned ones plus the uncarved tail; sizeClass must be 1 to 6 or the
  // index leaves classes_.
  return poolsCreated_ ? c.freeCount + (kBlockCounts[sizeClass - 1] - c.carved) : 0;
}

int TrackedPoolAllocator::BlockClass(const void* pointer) {
  return static_cast<int>(ReadHeader(pointer) & 0xFF);
}

uint32_t TrackedPoolAllocator::BlockSize(const void* pointer) { return ReadHeader(pointer) >> 8; }

namespace {

// Never destroyed: strings with static storage may be freed after every
// other static object is gone.
union GlobalAllocator {
  constexpr GlobalAllocator() : instance() {}
  // The empty destructor means the member's destructor never runs, so the pools outlive every
  // other static object.
  ~GlobalAllocator() {}
  TrackedPoolAllocator instance;
};

// constinit forces constant initialisation, so the instance is ready before any dynamic
// initialiser that allocates can run.
constinit GlobalAllocator g_allocator;

}  // namespace

void* TrackedAlloc(size_t size, int category) { return g_allocator.instance.Alloc(size, category); }

void TrackedFree(void* pointer, size_t size, int category) {
  g_allocator.instance.Free(pointer, size, category);
}

int32_t TrackedLiveAllocations() { return g_allocator.instance.LiveAllocations(); }

bool TrackedPoolsCreated() { return g_allocator.instance.PoolsCreated(); }

int32_t TrackedCategoryBytes(int category) { return g_allocator.instance.CategoryBytes(category); }

}  // namespace Dorn::Data
