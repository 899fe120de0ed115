// SPDX-License-Identifier: MIT
// Fixed-point text for the panel's numbers: three decimals, halves away from zero
// decided on the exact binary value, no exponent form at any magnitude. At most
// eleven significant digits come from the value: from 10^8 up it is rounded at the
// eleventh and every later position, decimals included, is written as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/types.h"

// Formats Value into Buffer and returns a view of it. Never allocates.
std::string_view FormatValue(Real Value, ValueText& Buffer);
