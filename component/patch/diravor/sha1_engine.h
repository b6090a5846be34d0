#pragma once
// The SHA-1 compression routines behind Sha1: a portable one and, where the
// CPU has them, one built on the SHA instructions. Sha1 calls Active(); the
// tests pin each routine in turn to check them against each other.

#include <cstddef>
#include <cstdint>

namespace Component::Patch::DiRavor::Sha1Engine {

enum class Kind { kPortable, kShaExtensions };

// Folds `count` consecutive 64-byte blocks into the five hash words.
using Function = void (*)(uint32_t hash[5], const uint8_t* blocks, size_t count);

// The routine of that kind, or null when this CPU cannot run it.
Function Get(Kind kind);

// The routine Sha1 uses: the fastest one this CPU runs, unless SetActive
// pinned another.
Function Active();
void SetActive(Function function);

}  // namespace Component::Patch::DiRavor::Sha1Engine
