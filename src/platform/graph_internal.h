// SPDX-License-Identifier: MIT
// What the console services and the text code need from the graphics state.
#pragma once

#include <cstdint>

#include "platform/raster.h"

bool GraphicsOpen();
Framebuffer& ScreenBuffer();
// Shows the framebuffer as it is now.
void PresentScreen();
// One 8x8 console character cell with its background, at screen pixel (X, Y).
void DrawConsoleCell(int X, int Y, uint8_t Code, uint8_t Foreground, uint8_t Background);
