// SPDX-License-Identifier: MIT
// What the console services and the text code need from the graphics state.
#pragma once

#include <cstdint>

#include "platform/raster.h"

bool GraphicsOpen();
Framebuffer& ScreenBuffer();
// Notes that pixels inside R may have changed, for the next present.
void TouchScreen(const PixelRect& R);
// Shows the framebuffer as it is now.
void PresentScreen();
// One 8x8 console character cell with its background, at screen pixel (X, Y).
void DrawConsoleCell(int X, int Y, uint8_t Code, uint8_t Foreground, uint8_t Background);
