// SPDX-License-Identifier: MIT
#include "platform/screen.h"

#include <algorithm>

#include "platform/bitmap_font.h"

namespace {

// Static storage starts it zeroed, so Open is false and PresentScreen returns early until the
// screen is opened.
GraphScreen Screen;

}  // namespace

GraphScreen& CurrentScreen() { return Screen; }

bool GraphicsOpen() { return Screen.Open; }

Framebuffer& ScreenBuffer() { return Screen.Buffer; }

Viewport ClippedView() {
  Viewport Clip = Screen.View;
  // Both corners are inclusive, hence the - 1: a buffer 640 wide ends at column 639.
  if (!Clip.Clip) Clip = {0, 0, Screen.Buffer.Width - 1, Screen.Buffer.Height - 1, false};
  return Clip;
}

void TouchScreen(const PixelRect& R) { AddDrawn(Screen.Drawn, R); }

void PresentScreen() {
  if (!Screen.Open) return;
  CurrentHost().Present(Screen.Buffer.Pixels, Screen.Buffer.Width, Screen.Buffer.Height, Screen.Mode.Palette,
                        Screen.Mode.Colors, Screen.Drawn);
  // Emptied only once the host has had the list, so each present covers just what was drawn since
  // the last.
  Screen.Drawn.Count = 0;
}

TextTarget CurrentTextTarget() {
  const Viewport Clip = ClippedView();
  // The origin stays the viewport's even when it does not clip; only the clip rectangle widens.
  return {&Screen.Buffer, {Clip.X1, Clip.Y1, Clip.X2, Clip.Y2}, Screen.View.X1, Screen.View.Y1, Screen.Color};
}

void DrawConsoleCell(int X, int Y, uint8_t Code, uint8_t Foreground, uint8_t Background) {
  Framebuffer& Fb = Screen.Buffer;
  // Trimmed to the buffer: a cell at X = -3 touches columns 0 to 4.
  TouchScreen({std::max(X, 0), std::max(Y, 0), std::min(X + 7, Fb.Width - 1), std::min(Y + 7, Fb.Height - 1)});
  for (int Row = 0; Row < 8; ++Row) {
    for (int Column = 0; Column < 8; ++Column) {
      const int PX = X + Column, PY = Y + Row;
      if (PX < 0 || PY < 0 || PX >= Fb.Width || PY >= Fb.Height) continue;
      // Bit 7 is the leftmost pixel, so column 0 shifts by 7.
      const bool On = (BitmapFont8x8[Code][Row] >> (7 - Column)) & 1;
      Fb.Pixels[PY * Fb.Width + PX] = On ? Foreground : Background;
    }
  }
}
