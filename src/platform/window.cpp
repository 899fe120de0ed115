// SPDX-License-Identifier: MIT
#include "platform/window.h"

#include <algorithm>

// Pure arithmetic and key tests that keep no state, so each answer depends on the arguments alone.
Placement FitWhole(int AreaW, int AreaH, int Width, int Height) {
  const int Scale = std::max(1, std::min(AreaW / Width, AreaH / Height));
  return {Scale, (AreaW - Width * Scale) / 2, (AreaH - Height * Scale) / 2};
}

bool TogglesFullscreen(PhysicalKey Key, uint8_t Modifiers) {
  return (Key == PhysicalKey::Enter || Key == PhysicalKey::NumpadEnter) && (Modifiers & ModAlt);
}

bool PointerRested(uint64_t MovedAtMs, uint64_t NowMs) {
  // The first test guards the unsigned subtraction, which would otherwise wrap to a huge rest.
  return NowMs > MovedAtMs && NowMs - MovedAtMs > PointerRestMs;
}
