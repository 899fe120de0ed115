// SPDX-License-Identifier: MIT
#include "platform/memory.h"

#include <cstdlib>

namespace {
// Countdown set by SetAllocFailAfter and spent by PlatformAlloc: at 0 allocations keep failing,
// below 0 there is no limit.
long AllocationsBeforeFailure = -1;
}

void* PlatformAlloc(std::size_t Size) {
  if (AllocationsBeforeFailure == 0) return nullptr;
  if (AllocationsBeforeFailure > 0) --AllocationsBeforeFailure;
  // malloc(0) may return nullptr, which would look like failure.
  return std::malloc(Size == 0 ? 1 : Size);
}

void PlatformFree(void* Block) { std::free(Block); }

void SetAllocFailAfter(long Count) { AllocationsBeforeFailure = Count; }
