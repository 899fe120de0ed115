// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "hosts/win32/host_win32_internal.h"

#include "platform/host.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"
#include "platform/window.h"

namespace {

// Rectangles invalidated per frame: a few, changes joined across some sixteen rows.
constexpr int MaxBands = 8;
constexpr int JoinRows = 16;

// RGBQUAD as a 32-bit value: blue in the low byte, the fourth byte reserved (zero).
constexpr PixelLayout QuadLayout{16, 8, 0, 0};

// Works from the client area as it is at the call and caches nothing, so a resized window gets its
// new placement at the next frame.
Placement CurrentPlacement() {
  RECT Client{};
  GetClientRect(Win.Window, &Client);
  return FitWhole(Client.right, Client.bottom, Win.Width, Win.Height);
}

// An empty or inverted area is skipped, so Win32Paint can pass all four border strips unchecked: a
// picture that starts at the left edge simply gives a strip of no width. The stock brush belongs
// to the system and must not be deleted.
void FillBlack(HDC Dc, int Left, int Top, int Right, int Bottom) {
  if (Right <= Left || Bottom <= Top) return;
  const RECT Area{Left, Top, Right, Bottom};
  FillRect(Dc, &Area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

// Fills the borders around the picture, then draws only the picture part that the update rectangle
// touches. Scale is a divisor below, so it must be at least 1.
void Win32Paint(HDC Dc, const RECT& Update) {
  RECT Client{};
  GetClientRect(Win.Window, &Client);
  const Placement At = FitWhole(Client.right, Client.bottom, Win.Width, Win.Height);
  const int Right = At.Left + Win.Width * At.Scale, Bottom = At.Top + Win.Height * At.Scale;
  FillBlack(Dc, 0, 0, Client.right, At.Top);
  FillBlack(Dc, 0, Bottom, Client.right, Client.bottom);
  FillBlack(Dc, 0, At.Top, At.Left, Bottom);
  FillBlack(Dc, Right, At.Top, Client.right, Bottom);

  // The update rectangle in whole program pixels.
  const int X0 = std::clamp((static_cast<int>(Update.left) - At.Left) / At.Scale, 0, Win.Width);
  // Left and top round down, right and bottom round up, so a partly touched program pixel is
  // redrawn whole. With At.Top 10 and Scale 3, an update from 17 to 20 gives rows 2 to 4, which
  // cover the screen from 16 to 22.
  const int Y0 = std::clamp((static_cast<int>(Update.top) - At.Top) / At.Scale, 0, Win.Height);
  const int X1 = std::clamp((static_cast<int>(Update.right) - At.Left + At.Scale - 1) / At.Scale, 0, Win.Width);
  const int Y1 = std::clamp((static_cast<int>(Update.bottom) - At.Top + At.Scale - 1) / At.Scale, 0, Win.Height);
  if (X1 <= X0 || Y1 <= Y0) return;

  // Win32Present changes the pixels and the colour table under this same lock, so a paint never
  // mixes two frames.
  EnterCriticalSection(&Win.Lock);
  if (Win.Shown.Valid()) {
    // The DIB handed over starts at row Y0, so the source rectangle needs no
    // bottom-up arithmetic.
    Win.Info.Header.biHeight = -(Y1 - Y0);
    SetStretchBltMode(Dc, COLORONCOLOR);
    // The pixel pointer skips whole rows only, so the source row is 0 while the source column
    // stays X0.
    StretchDIBits(Dc, At.Left + X0 * At.Scale, At.Top + Y0 * At.Scale, (X1 - X0) * At.Scale,
                  (Y1 - Y0) * At.Scale, X0, 0, X1 - X0, Y1 - Y0,
                  Win.Shown.Pixels() + static_cast<std::size_t>(Y0) * Win.Width,
                  reinterpret_cast<const BITMAPINFO*>(&Win.Info), DIB_RGB_COLORS, SRCCOPY);
  } else {
    FillBlack(Dc, At.Left + X0 * At.Scale, At.Top + Y0 * At.Scale, At.Left + X1 * At.Scale,
              At.Top + Y1 * At.Scale);
  }
  LeaveCriticalSection(&Win.Lock);
}

// Only stores the frame and invalidates what changed; Win32Paint does the drawing later. A frame
// whose size is not the window's is ignored.
void Win32Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn) {
  if (!Win.Opened || Width != Win.Width || Height != Win.Height) return;
  uint32_t Packed[256];
  PackPalette(Palette, Colors, QuadLayout, Packed);
  RECT Changed[MaxBands];  // program pixels, right and bottom exclusive
  EnterCriticalSection(&Win.Lock);
  const ShownFrame::Changes Changes = Win.Shown.Update(Pixels, Packed, Drawn, {MaxBands, JoinRows * Width});
  std::memcpy(Win.Info.Colors, Win.Shown.Colors(), sizeof Win.Info.Colors);
  // The rectangles from Update include their last column and row, while a RECT excludes them:
  // columns 3 to 5 become left 3, right 6.
  for (int I = 0; I < Changes.Count; ++I) {
    const PixelRect& R = Changes.Rects[I];
    Changed[I] = {R.X1, R.Y1, R.X2 + 1, R.Y2 + 1};
  }
  LeaveCriticalSection(&Win.Lock);
  // Only this thread changes Shown, so it reads it without the lock.
  if (CaptureShown(Win.Captures, {Win.Shown.Pixels(), Width, Height, Palette, Colors}, Win32TicksUs)) {
    Win32ShowCaptureTitle();
  }
  // This test comes after CaptureShown because an unchanged frame must still reach the recorder's
  // time limit and let an old notice expire.
  if (Changes.Count == 0) return;

  const Placement At = CurrentPlacement();
  for (int I = 0; I < Changes.Count; ++I) {
    const RECT& R = Changed[I];
    const RECT OnScreen{At.Left + R.left * At.Scale, At.Top + R.top * At.Scale, At.Left + R.right * At.Scale,
                        At.Top + R.bottom * At.Scale};
    // FALSE leaves the background unerased, so the old picture stays visible until the paint
    // replaces it.
    InvalidateRect(Win.Window, &OnScreen, FALSE);
  }
}
