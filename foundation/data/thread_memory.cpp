/*
 * Compiles ThreadMemory for the 32-entry int ring once, matching the extern template declaration.
 */
#include "foundation/data/thread_memory.h"

namespace Dorn::Data {

template class ThreadMemory<RingMemory<int, 0, 32>>;

}  // namespace Dorn::Data
