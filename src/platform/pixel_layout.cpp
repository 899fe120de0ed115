// SPDX-License-Identifier: MIT
#include "platform/pixel_layout.h"

#include <bit>
#include <cassert>

namespace {

// An 8-bit level as the nearest level of a channel Bits wide.
uint32_t Channel(uint8_t Level, int Bits) {
  if (Bits == 8) return Level;
  const uint32_t Top = (uint32_t{1} << Bits) - 1;
  // Adding 127, just under half of 255, makes the division round to the nearest level: 0x55 in
  // five bits is (85 * 31 + 127) / 255 = 10, and 255 still gives exactly Top.
  return (Level * Top + 127) / 255;
}

}  // namespace

void PackPalette(const Rgb* Palette, int Colors, const PixelLayout& Layout, uint32_t (&Out)[256]) {
  assert(Colors >= 1 && Colors <= 256 && "a driver's mode has 1 to 256 colours");
  for (int I = 0; I < 256; ++I) {
    const Rgb& C = Palette[I < Colors ? I : 0];
    Out[I] = Layout.Opaque | (Channel(C.R, Layout.RBits) << Layout.RShift) |
             (Channel(C.G, Layout.GBits) << Layout.GShift) | (Channel(C.B, Layout.BBits) << Layout.BShift);
  }
}

bool PixelLayoutFromMasks(int BytesPerPixel, uint32_t RMask, uint32_t GMask, uint32_t BMask, uint32_t Alpha,
                          PixelLayout& Layout) {
  if (BytesPerPixel != 2 && BytesPerPixel != 4) return false;
  uint8_t Shifts[3], Bits[3];
  const uint32_t Masks[3] = {RMask, GMask, BMask};
  for (int C = 0; C < 3; ++C) {
    const uint32_t Mask = Masks[C];
    // Must come before the shift below: a zero mask has 32 trailing zeros, and shifting a 32-bit
    // value by 32 is undefined.
    if (Mask == 0) return false;
    Shifts[C] = static_cast<uint8_t>(std::countr_zero(Mask));
    Bits[C] = static_cast<uint8_t>(std::popcount(Mask));
    // Moved down to bit 0, an unbroken run equals as many ones as were counted; 0x00F0F000 becomes
    // 0xF0F, not the 0xFF its eight bits call for.
    if (Mask >> Shifts[C] != (uint32_t{1} << Bits[C]) - 1 || Bits[C] < 5 || Bits[C] > 10) return false;
  }
  // Written only after all three masks pass, so a false return leaves the caller's layout as it
  // was.
  Layout = PixelLayout{Shifts[0], Shifts[1], Shifts[2], Alpha, Bits[0], Bits[1], Bits[2]};
  return true;
}
