// SPDX-License-Identifier: MIT
// What the capture files share inside the platform layer: our own encoders, which
// the codec tables and their tests name.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/capture.h"

// A pixel value as shown: past the colours, colour 0.
inline uint8_t ShownIndex(uint8_t Value, int Colors) { return Value < Colors ? Value : 0; }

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
