// SPDX-License-Identifier: MIT
#include "platform/pixel_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(PackPalette, MapsEveryPixelValueAndTheOnesPastThePaletteToColourZero) {
  Rgb Palette[256] = {};
  // Red rises with the index while blue falls, so each packed pixel shows which entry it came from
  // and whether the two channels were swapped.
  for (int I = 0; I < 256; ++I) Palette[I] = {static_cast<uint8_t>(I), 0x20, static_cast<uint8_t>(255 - I)};
  struct Case {
    int Colors;
    int Value;
    uint32_t Expected;
  };
  const PixelLayout Argb{16, 8, 0, 0xFF000000u};
  // With 16 colours, value 15 is the last to use its own entry (red 0F, blue F0), and 16 already
  // falls back to entry 0 (red 00, blue FF).
  const Case Cases[] = {
      {16, 0, 0xFF0020FFu},  {16, 15, 0xFF0F20F0u}, {16, 16, 0xFF0020FFu},
      {16, 255, 0xFF0020FFu}, {256, 255, 0xFFFF2000u}, {2, 1, 0xFF0120FEu}, {2, 2, 0xFF0020FFu},
  };
  for (const Case& C : Cases) {
    uint32_t Out[256];
    PackPalette(Palette, C.Colors, Argb, Out);
    EXPECT_EQ(Out[C.Value], C.Expected) << C.Colors << " colours, value " << C.Value;
  }
  uint32_t Abgr[256];
  PackPalette(Palette, 16, PixelLayout{0, 8, 16, 0xFF000000u}, Abgr);
  EXPECT_EQ(Abgr[15], 0xFFF0200Fu) << "the canvas's byte order";

  // Narrower and wider channels take the nearest level: black and white stay exact.
  const Rgb Levels[4] = {{0, 0, 0}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}};
  // 0x55 and 0xAA are one and two thirds of full scale. In RGB565, 0x55 becomes red 10, green 21
  // and blue 10: 0x5000 | 0x02A0 | 0x000A = 0x52AA. Opaque is 0 here, so the expected values hold
  // channel bits alone.
  const struct {
    const char* What;
    PixelLayout Layout;
    uint32_t Expected[4];
  } Layouts[] = {
      {"RGB565", {11, 5, 0, 0, 5, 6, 5}, {0x0000, 0x52AA, 0xAD55, 0xFFFF}},
      {"RGB555", {10, 5, 0, 0, 5, 5, 5}, {0x0000, 0x294A, 0x56B5, 0x7FFF}},
      {"XRGB2101010", {20, 10, 0, 0, 10, 10, 10}, {0x00000000u, 0x15555555u, 0x2AAAAAAAu, 0x3FFFFFFFu}},
  };
  for (const auto& L : Layouts) {
    uint32_t Out[256];
    PackPalette(Levels, 4, L.Layout, Out);
    for (int I = 0; I < 4; ++I) EXPECT_EQ(Out[I], L.Expected[I]) << L.What << ", level " << I;
  }
}


TEST(PixelLayoutFromMasks, TakesRunsOfFiveToTenBitsInTwoOrFourBytes) {
  struct Case {
    const char* What;
    int Bytes;
    uint32_t R, G, B;
    bool Taken;
    PixelLayout Expected;
  };
  // The refused rows each fail for one reason: the pixel size, an empty mask, a gap in a run, or a
  // run too short or too long. Their Expected stays empty because it is never compared.
  const Case Cases[] = {
      {"XRGB8888", 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, true, {16, 8, 0, 0xFF000000u, 8, 8, 8}},
      {"XBGR8888", 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, true, {0, 8, 16, 0xFF000000u, 8, 8, 8}},
      {"RGB565", 2, 0xF800u, 0x07E0u, 0x001Fu, true, {11, 5, 0, 0xFF000000u, 5, 6, 5}},
      {"XRGB1555", 2, 0x7C00u, 0x03E0u, 0x001Fu, true, {10, 5, 0, 0xFF000000u, 5, 5, 5}},
      {"XRGB2101010", 4, 0x3FF00000u, 0x000FFC00u, 0x000003FFu, true, {20, 10, 0, 0xFF000000u, 10, 10, 10}},
      {"three bytes a pixel", 3, 0xFF0000u, 0x00FF00u, 0x0000FFu, false, {}},
      {"no blue", 4, 0x00FF0000u, 0x0000FF00u, 0, false, {}},
      {"a channel split in two", 4, 0x00F0F000u, 0x00000F00u, 0x000000FFu, false, {}},
      {"four-bit channels", 2, 0x0F00u, 0x00F0u, 0x000Fu, false, {}},
      {"an eleven-bit channel", 4, 0xFFE00000u, 0x001FF800u, 0x000007FFu, false, {}},
  };
  for (const Case& C : Cases) {
    // Starts with values that no accepted row expects in the same field, so a field left unwritten
    // fails its comparison.
    PixelLayout Got{1, 2, 3, 4, 1, 1, 1};
    // The same alpha goes in for two-byte pixels too, since the function copies it into Opaque
    // without fitting it to the pixel's width.
    ASSERT_EQ(PixelLayoutFromMasks(C.Bytes, C.R, C.G, C.B, 0xFF000000u, Got), C.Taken) << C.What;
    if (!C.Taken) continue;
    EXPECT_EQ(Got.RShift, C.Expected.RShift) << C.What;
    EXPECT_EQ(Got.GShift, C.Expected.GShift) << C.What;
    EXPECT_EQ(Got.BShift, C.Expected.BShift) << C.What;
    EXPECT_EQ(Got.Opaque, C.Expected.Opaque) << C.What;
    EXPECT_EQ(Got.RBits, C.Expected.RBits) << C.What;
    EXPECT_EQ(Got.GBits, C.Expected.GBits) << C.What;
    EXPECT_EQ(Got.BBits, C.Expected.BBits) << C.What;
  }
}

}  // namespace
