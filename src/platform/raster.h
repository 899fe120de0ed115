// SPDX-License-Identifier: MIT
// Pixel work on an indexed framebuffer, independent of any graphics state.
#pragma once

#include <cstdint>

struct Framebuffer {
  uint8_t* Pixels;  // Width * Height colour indices, row by row
  int Width;
  int Height;
};

// Inclusive rectangle in framebuffer pixels; it must lie within the framebuffer.
struct ClipRect {
  int X1, Y1, X2, Y2;
};

// Bresenham line from (X1, Y1) to (X2, Y2), both ends drawn. Only pixels inside
// Clip are set, and they are exactly the inside pixels of the unclipped line, so
// drawing a line again in colour 0 removes precisely what it set.
void RasterLine(Framebuffer& Fb, const ClipRect& Clip, int X1, int Y1, int X2, int Y2,
                uint8_t Color);

void RasterFill(Framebuffer& Fb, const ClipRect& Rect, uint8_t Color);
