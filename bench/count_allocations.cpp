// SPDX-License-Identifier: MIT
// A file of its own: the program's allocations come here, and it calls nothing back.
#include "count_allocations.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> Allocations{0};
}

long AllocationCount() { return Allocations.load(); }

extern "C" {
void* __libc_malloc(std::size_t Size);
void* __libc_calloc(std::size_t Count, std::size_t Size);
void* __libc_realloc(void* Block, std::size_t Size);
void* malloc(std::size_t Size) noexcept {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(Size);
}
void* calloc(std::size_t Count, std::size_t Size) noexcept {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(Count, Size);
}
void* realloc(void* Block, std::size_t Size) noexcept {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(Block, Size);
}
}
