// SPDX-License-Identifier: MIT
// Allocation for what the graphics services load (driver, screen buffer, fonts).
// It goes through one place so tests can make it fail.
#pragma once

#include <cstddef>

void* PlatformAlloc(std::size_t Size);  // nullptr when no memory can be had
void PlatformFree(void* Block);

// Test hook: after Count more successful allocations every one fails; -1 never fails.
void SetAllocFailAfter(long Count);
