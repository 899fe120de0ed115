// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char32_t> Decoded;

std::vector<char32_t> Decode(const std::string& Bytes) {
  Decoded.clear();
  const HostEventSink Sink{
      .KeyDown = [](PhysicalKey, uint8_t) {},
      .Character = [](char32_t C) { Decoded.push_back(C); },
      .Break = [] {},
      .CloseRequested = [] {},
      .DisplayLost = [](const char*) {},
  };
  DeliverUtf8(Bytes.data(), Bytes.size(), Sink);
  return Decoded;
}

struct Utf8Case {
  const char* Why;
  std::string Bytes;
  std::vector<char32_t> Characters;
};

const Utf8Case Utf8Cases[] = {
    {"ASCII", "r+ ", {U'r', U'+', U' '}},
    {"two bytes", "\xC3\xA9", {0xE9}},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}},
    {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
    {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"overlong NUL", std::string("\xC0\x80", 2), {}},
    {"overlong slash, three bytes", "\xE0\x80\xAF", {}},
    {"overlong, four bytes", "\xF0\x8F\xBF\xBF", {}},
    {"a surrogate", "\xED\xA0\x80", {}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {}},
    {"a stray continuation byte between letters", "a\x80" "b", {U'a', U'b'}},
    {"a cut sequence, then a letter", "\xE2\x82" "r", {U'r'}},
    {"a sequence cut by the end", "\xF0\x9F\x98", {}},
    {"bytes that never start a character", "\xF8\xFF\xFE" "d", {U'd'}},
    {"a NUL is a character like any other", std::string("a\0b", 3), {U'a', 0, U'b'}},
};

TEST(DeliverUtf8, DecodesValidTextAndDropsEveryMalformedForm) {
  for (const Utf8Case& C : Utf8Cases) {
    EXPECT_EQ(Decode(C.Bytes), C.Characters) << C.Why;
  }
}

TEST(PackPalette, MapsEveryPixelValueAndTheOnesPastThePaletteToColourZero) {
  Rgb Palette[256] = {};
  for (int I = 0; I < 256; ++I) Palette[I] = {static_cast<uint8_t>(I), 0x20, static_cast<uint8_t>(255 - I)};
  struct Case {
    int Colors;
    int Value;
    uint32_t Expected;
  };
  const PixelLayout Argb{16, 8, 0, 0xFF000000u};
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
}

}  // namespace
