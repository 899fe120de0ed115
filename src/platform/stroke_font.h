// SPDX-License-Identifier: MIT
// Stroked (vector) fonts loaded from our own font file (docs/font-format.md),
// scaled with integer arithmetic so the same text always gives the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

struct StrokeFont;  // all its memory comes from PlatformAlloc, in one block

enum class StrokeFontStatus {
  Ok,
  NotOurFormat,        // wrong magic, or bytes after the checksum
  UnsupportedVersion,
  Truncated,           // the file ends before the layout its header describes
  BadChecksum,
  BadGlyph,            // a header field, glyph entry or point outside what the format allows
  NoMemory,
};

// Validates Data and builds a font. On any status but Ok, Font is nullptr and nothing is
// left allocated. Data is not referenced afterwards.
StrokeFontStatus LoadStrokeFont(const uint8_t* Data, std::size_t Size, StrokeFont*& Font);
void FreeStrokeFont(StrokeFont* Font);  // nullptr allowed

// CharSize 1 is normal size; each step adds that much again. Sizes are clamped to
// 1..StrokeMaxCharSize so that no coordinate can overflow.
constexpr int StrokeMaxCharSize = 100;

// Height in pixels of a line of text at CharSize; independent of the text. Includes room
// for descenders so rows of text at this pitch do not overlap.
int StrokeTextHeight(const StrokeFont& Font, int CharSize);

// Sum of the advances of the characters of Text (NUL-terminated; nullptr is empty).
// Codes the font has no glyph for advance like a space and draw nothing.
int StrokeTextWidth(const StrokeFont& Font, const char* Text, int CharSize);

using StrokeLineSink = void (*)(void* Context, int X1, int Y1, int X2, int Y2);

// Draws Text with its top-left corner at (X, Y): y = Y is the cap top and the baseline
// lies the scaled ascent below it (brackets and the like reach a little above Y). Each
// stroke segment goes to Sink in pixel coordinates, both ends inclusive.
void DrawStrokeText(const StrokeFont& Font, int X, int Y, const char* Text, int CharSize,
                    StrokeLineSink Sink, void* Context);
