// SPDX-License-Identifier: MIT
// The shared value types of the program. Plain records, no behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/real.h"

// Normalised plane: (0, 0) is the middle of the screen, -1 and +1 the outermost
// pixel columns and rows, +Y downwards.
struct PlanePoint {
  Real X;
  Real Y;
};

struct ScreenPoint {
  int16_t X;
  int16_t Y;
};

// The pixels from (X1, Y1) to (X2, Y2), both corners included.
struct ScreenBox {
  int X1, Y1, X2, Y2;
};

// A star vertex relative to the star's centre; the angle is never reduced.
struct PolarVertex {
  Real Radius;
  Real Angle;
};

// The longest value text is a negative value near the largest double: a sign, 309
// integer digits, the point and three decimals. Sized so no value is ever cut.
constexpr std::size_t ValueTextCapacity = 320;

struct ValueText {
  char Chars[ValueTextCapacity];  // NUL-terminated
  uint16_t Length;
};
