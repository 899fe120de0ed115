// SPDX-License-Identifier: MIT
// Text services behind graph.h: the built-in bitmap font and the stroked font
// loaded from the driver directory.
#pragma once

#include <cstdint>

#include "platform/raster.h"

// Where and how text is drawn: the screen, the clip rectangle, the viewport's
// origin and the drawing colour.
struct TextTarget {
  Framebuffer* Screen;
  PixelRect Clip;
  int OriginX;
  int OriginY;
  uint8_t Color;
};

TextTarget CurrentTextTarget();

// Text defaults of freshly opened graphics mode.
void StartText();
// Frees the fonts loaded from files.
void ReleaseFonts();
// The font file SetTextStyle last tried to load ("" before any).
const char* FontFileName();
