// SPDX-License-Identifier: MIT
// The one state record of the program, for the whole run.
#pragma once

#include <cstdint>

#include "model/types.h"

// The five points, and a sixth that lies on the first (two turns on) and closes the
// star: five edges, vertex i+1 to vertex i.
constexpr int VertexCount = 6;

struct AnimationState {
  Real CenterX;
  Real CenterY;
  PolarVertex Vertices[VertexCount];
  int16_t MaxColor;
  int16_t MaxX;
  int16_t MaxY;
  int16_t GraphDriver;
  int16_t GraphMode;
  Real Spin;
  Real RadiusStep;
  Real DX;
  Real DY;
  Real ShownRadius;
  uint8_t LastKey;
  bool QuitRequested;
  bool ValuesFrozen;  // Space: the panel keeps the values it shows
  // The value panel's own storage.
  int16_t LineHeight;
  int16_t ValueX;
  int16_t ValueWidth;
  ValueText Text;
};

extern AnimationState State;
