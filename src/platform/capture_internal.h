// SPDX-License-Identifier: MIT
// What the capture files share inside the platform layer: our own encoders, which
// the codec tables and their tests name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/capture.h"

// A pixel value as shown: past the colours, colour 0.
inline uint8_t ShownIndex(uint8_t Value, int Colors) { return Value < Colors ? Value : 0; }

// The PNG bit depth of a picture: 4 bits a pixel for 16 colours or fewer.
inline int PngDepth(const IndexedPicture& Picture) { return Picture.Colors <= 16 ? 4 : 8; }

// Row Y as PNG packs it at Depth bits, into a zeroed Row.
inline void PackPngRow(const IndexedPicture& Picture, int Y, int Depth, uint8_t* Row) {
  const uint8_t* In = Picture.Pixels + static_cast<std::size_t>(Y) * Picture.Width;
  for (int X = 0; X < Picture.Width; ++X) {
    const uint8_t V = ShownIndex(In[X], Picture.Colors);
    if (Depth == 8) {
      Row[X] = V;
    } else {
      Row[X / 2] |= static_cast<uint8_t>(X % 2 ? V : V << 4);
    }
  }
}

// The bits a colour table of Colors entries needs (1 to 8); GIF tables have 2^bits.
inline int ColorBits(int Colors) {
  int Bits = 1;
  while ((1 << Bits) < Colors) ++Bits;
  return Bits;
}

// A few bytes at once; a failure shows in Out.Failed.
inline void PutBytes(Bytes& Out, std::initializer_list<uint8_t> List) { Out.Append(List.begin(), List.size()); }

bool OwnPng(const IndexedPicture& Picture, Bytes& Out);
GifStream* OwnGifBegin(int Width, int Height, const Rgb* Palette, int Colors, Bytes& Out);
bool OwnGifFrame(GifStream* Stream, const IndexedPicture& Picture, const PixelRect& Rect, bool LocalColors,
                 int DelayCs, Bytes& Out);
bool OwnGifEnd(GifStream* Stream, bool Finish, Bytes& Out);
