// The shared value types of the program. Plain records, no behaviour.
#pragma once

#include <cstdint>

using Real = double;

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

// A star vertex relative to the star's centre; the angle is never reduced.
struct PolarVertex {
  Real Radius;
  Real Angle;
};
