// SPDX-License-Identifier: MIT
// The open graphics screen: its framebuffer and palette, the drawing colour, the
// viewport and what was drawn since the last present. Opening and closing it is
// graph.cpp's; the lines, the text code and the console draw on it.
#pragma once

#include <cstdint>

#include "platform/driver_file.h"
#include "platform/host.h"
#include "platform/raster.h"

struct Viewport {
  int X1, Y1, X2, Y2;
  bool Clip;
};

struct GraphScreen {
  bool Open;
  Framebuffer Buffer;
  DriverMode Mode;
  uint8_t Color;
  Viewport View;
  DrawnArea Drawn;  // since the last present
};

GraphScreen& CurrentScreen();

bool GraphicsOpen();
Framebuffer& ScreenBuffer();
// The viewport, or the whole screen when it does not clip.
Viewport ClippedView();
// Notes that pixels inside R may have changed, for the next present.
void TouchScreen(const PixelRect& R);
// Shows the framebuffer as it is now.
void PresentScreen();
// One 8x8 console character cell with its background, at screen pixel (X, Y).
void DrawConsoleCell(int X, int Y, uint8_t Code, uint8_t Foreground, uint8_t Background);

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
