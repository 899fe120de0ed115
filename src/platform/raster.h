// SPDX-License-Identifier: MIT
// Pixel work on an indexed framebuffer, independent of any graphics state.
#pragma once

#include <cstdint>

struct Framebuffer {
  uint8_t* Pixels;  // Width * Height colour indices, row by row
  int Width;
  int Height;
};

// Inclusive rectangle in framebuffer pixels; as a clip it must lie within the
// framebuffer. X1 > X2 or Y1 > Y2 is empty.
struct PixelRect {
  int X1, Y1, X2, Y2;
  bool Empty() const { return X1 > X2 || Y1 > Y2; }
};

// The smallest rectangle holding both (either may be empty).
PixelRect Union(const PixelRect& A, const PixelRect& B);

// Bresenham line from (X1, Y1) to (X2, Y2), both ends drawn. Only pixels inside
// Clip are set, and they are exactly the inside pixels of the unclipped line, so
// drawing a line again in colour 0 removes precisely what it set. Returns the
// rectangle around the pixels set (empty when none).
PixelRect RasterLine(Framebuffer& Fb, const PixelRect& Clip, int X1, int Y1, int X2, int Y2,
                uint8_t Color);

void RasterFill(Framebuffer& Fb, const PixelRect& Rect, uint8_t Color);
