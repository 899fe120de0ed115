// SPDX-License-Identifier: MIT
// A backend's pixels: where each channel lies, and the palette packed into them.
#pragma once

#include <cstdint>

#include "platform/host.h"

// Where each channel goes in a backend's pixel (up to 32 bits), the bits that make it
// opaque, and how wide each channel is: 8, or 5 and 6 on 15- and 16-bit screens, 10
// on 30-bit ones.
struct PixelLayout {
  uint8_t RShift, GShift, BShift;
  uint32_t Opaque;
  uint8_t RBits = 8, GBits = 8, BBits = 8;
};

// Every one of the 256 pixel values as the backend's pixel: the first Colors through
// the palette, the rest as colour 0, so no value ever reads past the palette.
void PackPalette(const Rgb* Palette, int Colors, const PixelLayout& Layout, uint32_t (&Out)[256]);

// The layout of pixels BytesPerPixel wide (2 or 4) whose channels are the runs of bits
// in the masks, each 5 to 10 bits wide; false for any other kind. Alpha is what makes a
// pixel opaque (0 when nothing does).
bool PixelLayoutFromMasks(int BytesPerPixel, uint32_t RMask, uint32_t GMask, uint32_t BMask, uint32_t Alpha,
                          PixelLayout& Layout);
