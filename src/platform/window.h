// SPDX-License-Identifier: MIT
// What every window backend does alike: the whole-factor fit, Alt+Enter, the
// resting pointer.
#pragma once

#include <cstdint>

#include "platform/keys.h"

// Where a Width x Height picture lies in an AreaW x AreaH window: scaled by the
// largest whole factor that fits (at least 1, cut at the edges where even that does
// not fit), centred.
struct Placement {
  int Scale, Left, Top;
};
Placement FitWhole(int AreaW, int AreaH, int Width, int Height);

// Alt+Enter (either Enter) toggles the window's fullscreen: the window's own key,
// never given to the program.
bool TogglesFullscreen(PhysicalKey Key, uint8_t Modifiers);

// The mouse pointer hides once it has rested over the window this long after it last
// moved (milliseconds on the host's clock); a clock read before the move never counts.
constexpr uint64_t PointerRestMs = 1000;
bool PointerRested(uint64_t MovedAtMs, uint64_t NowMs);
