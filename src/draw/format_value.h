// Fixed-point text for the panel's numbers: three decimals, halves away from zero
// decided on the exact binary value, no exponent form at any magnitude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/types.h"

// The longest text is a negative value near the largest double: a sign, 309 integer
// digits, the point and three decimals. Sized so no value is ever cut.
constexpr std::size_t ValueTextCapacity = 320;

struct ValueText {
  char Chars[ValueTextCapacity];  // NUL-terminated
  uint16_t Length;
};

// Formats Value into Buffer and returns a view of it. Never allocates.
std::string_view FormatValue(Real Value, ValueText& Buffer);
