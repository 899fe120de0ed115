// SPDX-License-Identifier: MIT
// The one state record of the program, for the whole run.
#pragma once

#include <cstdint>

#include "model/types.h"

constexpr int VertexCount = 6;
constexpr int PanelRows = 4;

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
  // Right edge of the value text last drawn in each row, so a shorter value can
  // clear what a longer one left beyond the value box.
  int16_t ValueRight[PanelRows];
  // The texts last drawn, and whether the panel still shows them as drawn: the same
  // texts are not drawn again over a panel nothing has drawn over since.
  ValueText DrawnValues[PanelRows];
  bool PanelIntact;
};

extern AnimationState State;
