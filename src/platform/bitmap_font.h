// SPDX-License-Identifier: MIT
// The built-in 8x8 font: one glyph for each of the 256 codes of code page 437.
// Row 0 is the top; bit 7 of a row byte is the leftmost pixel.
#pragma once

#include <cstdint>

extern const uint8_t BitmapFont8x8[256][8];

// The Unicode character each code page 437 code shows, from the same generated source.
extern const char32_t Cp437Unicode[256];
