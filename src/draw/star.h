// SPDX-License-Identifier: MIT
// The star: its vertex table, the polar-to-plane-to-pixel mapping, and its drawing.
#pragma once

#include <cstdint>

#include "model/types.h"

constexpr Real InitialRadius = 0.6;
// 4*pi/5 rounded to a Real.
constexpr Real VertexAngleStep = 2.5132741228718345908;

void InitVertices();
PlanePoint PolarToPlane(PolarVertex Vertex);
// Reads MaxX and MaxY from the state record.
ScreenPoint PlaneToScreen(PlanePoint Point);
// The five edges at the current centre, in Color; edge i runs from vertex i+1 to i.
// Returns the box of their ends, which holds every pixel drawn.
ScreenBox DrawStar(uint16_t Color);
