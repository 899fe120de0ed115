// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char32_t> Decoded;

const HostEventSink Collect{
    .KeyDown = [](PhysicalKey, uint8_t) {},
    .Character = [](char32_t C) { Decoded.push_back(C); },
    .Break = [] {},
    .CloseRequested = [] {},
    .DisplayLost = [](const char*) {},
};

std::vector<char32_t> Decode(const std::string& Bytes) {
  Decoded.clear();
  DeliverUtf8(Bytes.data(), Bytes.size(), Collect);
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

// Each message's units in turn, as a backend gets them, through one Pending.
std::vector<char32_t> DecodeUtf16(const std::vector<std::u16string>& Messages) {
  Decoded.clear();
  char16_t Pending = 0;
  for (const std::u16string& Units : Messages) DeliverUtf16(Units.data(), Units.size(), Pending, Collect);
  return Decoded;
}

struct Utf16Case {
  const char* Why;
  std::vector<std::u16string> Messages;
  std::vector<char32_t> Characters;
};

const Utf16Case Utf16Cases[] = {
    {"plain characters", {u"r+\u00E9\u20AC"}, {U'r', U'+', 0xE9, 0x20AC}},
    {"a pair", {u"\xD83D\xDE00"}, {0x1F600}},
    {"a pair split over two messages", {u"\xD83D", u"\xDE00"}, {0x1F600}},
    {"the last code point", {u"\xDBFF\xDFFF"}, {0x10FFFF}},
    {"a lone low half", {u"a\xDE00" u"b"}, {U'a', U'b'}},
    {"a high half before a letter", {u"\xD83D" u"b"}, {U'b'}},
    {"a letter between the halves parts them", {u"\xD83D" u"b\xDE00"}, {U'b'}},
    {"a high half at the end waits", {u"\xD83D"}, {}},
    {"two high halves: the second pairs", {u"\xD800\xD83D\xDE00"}, {0x1F600}},
    {"low before high", {u"\xDE00\xD83D"}, {}},
    {"a NUL is a character", {std::u16string(1, u'\0')}, {0}},
};

TEST(DeliverUtf16, JoinsPairsAcrossMessagesAndDropsLoneHalves) {
  for (const Utf16Case& C : Utf16Cases) {
    EXPECT_EQ(DecodeUtf16(C.Messages), C.Characters) << C.Why;
  }
}

TEST(FitWhole, LargestWholeFactorCentredAndCutWhereNothingFits) {
  struct Case {
    int AreaW, AreaH;
    Placement Expected;
  };
  const Case Cases[] = {
      {640, 480, {1, 0, 0}},         {1279, 959, {1, 319, 239}},   {1280, 960, {2, 0, 0}},
      {1920, 1080, {2, 320, 60}},    {3840, 2160, {4, 640, 120}},  {2000, 960, {2, 360, 0}},
      {640, 1000, {1, 0, 260}},      {320, 240, {1, -160, -120}},  {0, 0, {1, -320, -240}},
  };
  for (const Case& C : Cases) {
    const Placement At = FitWhole(C.AreaW, C.AreaH, 640, 480);
    EXPECT_EQ(At.Scale, C.Expected.Scale) << C.AreaW << "x" << C.AreaH;
    EXPECT_EQ(At.Left, C.Expected.Left) << C.AreaW << "x" << C.AreaH;
    EXPECT_EQ(At.Top, C.Expected.Top) << C.AreaW << "x" << C.AreaH;
  }
}

TEST(WindowKeys, AltEnterTogglesFullscreenAndNothingElseDoes) {
  struct Case {
    PhysicalKey Key;
    uint8_t Modifiers;
    bool Toggles;
  };
  const Case Cases[] = {
      {PhysicalKey::Enter, ModAlt, true},         {PhysicalKey::NumpadEnter, ModAlt, true},
      {PhysicalKey::Enter, ModAlt | ModShift | ModNumLock, true},
      {PhysicalKey::Enter, 0, false},             {PhysicalKey::Enter, ModCtrl, false},
      {PhysicalKey::KeyD, ModAlt, false},         {PhysicalKey::Space, ModAlt, false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(TogglesFullscreen(C.Key, C.Modifiers), C.Toggles)
        << static_cast<int>(C.Key) << " with modifiers " << int{C.Modifiers};
  }
}

TEST(WindowKeys, ThePointerHidesOnlyAfterItRestedForTheWholeTime) {
  EXPECT_FALSE(PointerRested(5000, 5000));
  EXPECT_FALSE(PointerRested(5000, 5000 + PointerRestMs));
  EXPECT_TRUE(PointerRested(5000, 5001 + PointerRestMs));
  EXPECT_FALSE(PointerRested(5000, 4000)) << "a clock read before the move";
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
