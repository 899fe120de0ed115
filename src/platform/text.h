// SPDX-License-Identifier: MIT
// Text services: the built-in bitmap font and the stroked font loaded from the
// driver directory, drawn on the open screen.
#pragma once

#include <cstdint>

constexpr uint16_t DefaultFont = 0, TriplexFont = 1;
constexpr uint16_t HorizDir = 0;

void SetTextStyle(uint16_t Font, uint16_t Direction, uint16_t CharSize);
int16_t TextHeight(const char* Text);
int16_t TextWidth(const char* Text);
void OutTextXY(int16_t X, int16_t Y, const char* Text);

// Text defaults of freshly opened graphics mode.
void StartText();
// Frees the fonts loaded from files.
void ReleaseFonts();
// The font file SetTextStyle last tried to load ("" before any).
const char* FontFileName();
