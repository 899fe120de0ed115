// SPDX-License-Identifier: MIT
// Every allocation in a benchmark's process is counted (count_allocations.cpp replaces
// malloc, calloc and realloc), to show that a frame makes none.
#pragma once

long AllocationCount();
