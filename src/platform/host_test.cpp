// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the platform layer's text decoding, picture placement, window keys, palette packing and
// change tracking against tables of inputs and expected results. Decoded text arrives through a
// sink that appends to one shared vector, which the decode helpers clear before each run and
// return as a copy. The tracker cases show a base frame first, because only a later update
// compares pixels, then paint a second frame and check both the rectangles reported and the copy
// the tracker keeps.
std::vector<char32_t> Decoded;

// The sink holds plain function pointers, so its lambdas cannot capture; that is why the
// characters go to a vector at namespace scope. The decoders call only Character, and the other
// entries do nothing.
const HostEventSink Collect{
    .KeyDown = [](PhysicalKey, uint8_t) {},
    .Character = [](char32_t C) { Decoded.push_back(C); },
    .Break = [] {},
    .CloseRequested = [] {},
    .DisplayLost = [](const char*) {},
};

std::vector<char32_t> Decode(const std::string& Bytes) {
  Decoded.clear();
  // The length goes in explicitly, so a NUL inside the text is decoded rather than ending it.
  DeliverUtf8(Bytes.data(), Bytes.size(), Collect);
  return Decoded;
}

struct Utf8Case {
  const char* Why;
  std::string Bytes;
  std::vector<char32_t> Characters;
};

// Three bytes E2 82 AC build up as 0x2, 0x82, 0x20AC. E0 80 AF gives 0x2F, below the least value
// 0x800 for three bytes, so the lead is skipped and the other two then fall away as stray bytes.
// Literals are split before a letter such as b or d because a hex escape would otherwise take it
// as another digit.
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
  // Zero means no high half is waiting. It is set once per case, outside the loop, so a half left
  // by one message can meet its partner in the next.
  char16_t Pending = 0;
  for (const std::u16string& Units : Messages) DeliverUtf16(Units.data(), Units.size(), Pending, Collect);
  return Decoded;
}

struct Utf16Case {
  const char* Why;
  std::vector<std::u16string> Messages;
  std::vector<char32_t> Characters;
};

// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A plain letter clears the
// waiting half, so a low half after it is alone again, while a second high half simply replaces
// the first.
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
  // For 1279 x 959 both quotients are 1, leaving 639 and 479 spare pixels, halved and rounded down
  // to 319 and 239. For 2000 x 960 the height limits the factor to 2 though the width allows 3.
  // For 320 x 240 the quotient 0 is raised to 1, so the offsets turn negative and the picture is
  // cut equally on both sides.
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
  // Alt is tested as one bit, so Shift or Num Lock held with it makes no difference.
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
  // The comparison is strict: exactly 1000 ms is not yet enough, 1001 ms is.
  EXPECT_FALSE(PointerRested(5000, 5000 + PointerRestMs));
  EXPECT_TRUE(PointerRested(5000, 5001 + PointerRestMs));
  // The times are unsigned, so 4000 - 5000 would wrap to a huge rest; the order of the two is
  // compared before subtracting.
  EXPECT_FALSE(PointerRested(5000, 4000)) << "a clock read before the move";
}

TEST(PackPalette, MapsEveryPixelValueAndTheOnesPastThePaletteToColourZero) {
  Rgb Palette[256] = {};
  // Red rises, blue falls and green stays fixed, so a wrong index or two swapped channels change
  // the packed value.
  for (int I = 0; I < 256; ++I) Palette[I] = {static_cast<uint8_t>(I), 0x20, static_cast<uint8_t>(255 - I)};
  struct Case {
    int Colors;
    int Value;
    uint32_t Expected;
  };
  const PixelLayout Argb{16, 8, 0, 0xFF000000u};
  // Entry 15 is red 0F, green 20, blue F0, hence 0xFF0F20F0. With 16 colours, value 16 must give
  // the same pixel as value 0 even though the array holds a real entry there.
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
  // Level 0x55 is 85: in five bits (85 * 31 + 127) / 255 = 10, in six bits 21, and 10 << 11 | 21
  // << 5 | 10 = 0x52AA. In ten bits it becomes 341, or 0x155.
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


// Both edges of a rectangle count as inside, as in the code under test.
bool Covers(const PixelRect* Rects, int Count, int X, int Y) {
  for (int I = 0; I < Count; ++I) {
    const PixelRect& R = Rects[I];
    if (X >= R.X1 && X <= R.X2 && Y >= R.Y1 && Y <= R.Y2) return true;
  }
  return false;
}

TEST(AddDrawn, KeepsOrderDropsWhatIsCoveredAndMergesPastCapacity) {
  DrawnArea Area;
  AddDrawn(Area, {10, 10, 20, 20});
  AddDrawn(Area, {0, 0, -1, -1});   // empty
  AddDrawn(Area, {12, 12, 15, 15});  // inside the first
  AddDrawn(Area, {100, 0, 110, 5});
  ASSERT_EQ(Area.Count, 2);
  EXPECT_EQ(Area.Rects[1].X1, 100) << "in the order drawn";
  // The survivor moves down to index 0 and the new rectangle goes after it.
  AddDrawn(Area, {0, 0, 30, 30});  // covers the first: it goes
  ASSERT_EQ(Area.Count, 2);
  EXPECT_EQ(Area.Rects[0].X1, 100);
  EXPECT_EQ(Area.Rects[1].X2, 30);

  // Far more than fit: every point added stays covered, in at most Capacity rectangles,
  // and a new one joins the rectangle it grows least.
  DrawnArea Many;
  std::vector<PixelRect> Added;
  for (int I = 0; I < 40; ++I) {
    const PixelRect R{(I * 37) % 600, (I * 53) % 440, (I * 37) % 600 + I % 7, (I * 53) % 440 + I % 5};
    AddDrawn(Many, R);
    Added.push_back(R);
  }
  EXPECT_EQ(Many.Count, DrawnArea::Capacity);
  for (const PixelRect& R : Added) {
    EXPECT_TRUE(Covers(Many.Rects, Many.Count, R.X1, R.Y1) && Covers(Many.Rects, Many.Count, R.X2, R.Y2));
  }
  DrawnArea Near;
  for (int I = 0; I < DrawnArea::Capacity; ++I) AddDrawn(Near, {I * 70, 0, I * 70 + 10, 10});
  // Columns 222 to 224 lie just past rectangle 3, which ends at 220. Stretching that one adds 4
  // columns of 11 rows, 44 pixels; stretching rectangle 4 back from 280 would add 58 columns, 638
  // pixels.
  AddDrawn(Near, {3 * 70 + 12, 0, 3 * 70 + 14, 10});
  EXPECT_EQ(Near.Rects[3].X2, 3 * 70 + 14) << "the nearest took it";
  EXPECT_EQ(Near.Rects[4].X1, 4 * 70);
}

// A 64 x 40 frame, a tracker that has shown Before, and the changes to After.
struct TrackerCase {
  const char* Why;
  std::vector<PixelRect> Drawn;  // what the frame drew
  std::vector<PixelRect> Paint;  // set to colour 3 in After (inside Drawn, as drawing does)
  int MaxRects;
  int RectCostPx;
  // Set where the case is about coverage rather than an exact number of rectangles.
  int ExpectCount;  // -1: any
};

// Pixels 0 and 10 on one row leave a gap of 9, within the budget of 16, so they form one run. A
// diagonal step needs a 2 x 2 union that wastes 2 pixels, over a budget of 1, so it starts a new
// rectangle. With one rectangle allowed, the far corner is merged into it even though the first is
// long closed.
const TrackerCase TrackerCases[] = {
    {"nothing drawn", {}, {}, 8, 64, 0},
    {"drawn, nothing changed", {{0, 0, 63, 39}}, {}, 8, 64, 0},
    {"one pixel", {{0, 0, 63, 39}}, {{5, 6, 5, 6}}, 8, 64, 1},
    {"two far corners, cheap rectangles", {{0, 0, 63, 39}}, {{0, 0, 1, 1}, {62, 38, 63, 39}}, 8, 4, 2},
    {"two far corners, one rectangle allowed", {{0, 0, 63, 39}}, {{0, 0, 1, 1}, {62, 38, 63, 39}}, 1, 4, 1},
    {"a gap in a row joined while cheaper", {{0, 0, 63, 39}}, {{0, 3, 0, 3}, {10, 3, 10, 3}}, 8, 16, 1},
    {"a diagonal in cheap rectangles", {{0, 0, 63, 39}},
     {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {30, 20, 30, 20}, {31, 21, 31, 21}}, 1024, 1, -1},
    {"drawn area off the frame's edges", {{-10, -10, 5, 5}, {60, 35, 100, 100}},
     {{0, 0, 5, 5}, {60, 35, 63, 39}}, 8, 4, 2},
    {"overlapping drawn rectangles", {{0, 0, 40, 20}, {20, 10, 63, 39}, {20, 10, 30, 15}},
     {{25, 12, 35, 18}, {50, 30, 50, 30}, {2, 2, 3, 3}}, 16, 4, -1},
};

TEST(ShownFrame, YieldsEveryChangedPixelInsideTheDrawnAreaAndTakesTheFrameIn) {
  constexpr int W = 64, H = 40;
  uint32_t Colors[256];
  const Rgb Palette[4] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  PackPalette(Palette, 4, {0, 8, 16, 0xFF000000u}, Colors);
  for (const TrackerCase& C : TrackerCases) {
    SCOPED_TRACE(C.Why);
    ShownFrame Shown;
    ASSERT_TRUE(Shown.Open(W, H));
    std::vector<uint8_t> Before(W * H);
    // Values stay within 0 to 2, so painting 3 changes every painted pixel.
    for (int I = 0; I < W * H; ++I) Before[I] = static_cast<uint8_t>(I % 3);
    // The result points into the tracker's own array, so First must be read before the next Update
    // overwrites it.
    const ShownFrame::Changes First = Shown.Update(Before.data(), Colors, DrawnArea{}, {C.MaxRects, C.RectCostPx});
    ASSERT_TRUE(First.Whole) << "the first frame is taken whole, whatever was drawn";
    ASSERT_EQ(First.Count, 1);
    EXPECT_EQ(First.Rects[0].X2, W - 1);
    EXPECT_EQ(First.Rects[0].Y2, H - 1);

    std::vector<uint8_t> After = Before;
    for (const PixelRect& P : C.Paint) {
      for (int Y = P.Y1; Y <= P.Y2; ++Y) {
        for (int X = P.X1; X <= P.X2; ++X) After[Y * W + X] = 3;
      }
    }
    DrawnArea Drawn;
    for (const PixelRect& R : C.Drawn) AddDrawn(Drawn, R);
    const ShownFrame::Changes Got = Shown.Update(After.data(), Colors, Drawn, {C.MaxRects, C.RectCostPx});
    EXPECT_FALSE(Got.Whole);
    if (C.ExpectCount >= 0) {
      EXPECT_EQ(Got.Count, C.ExpectCount);
    }
    EXPECT_LE(Got.Count, C.MaxRects);
    for (int I = 0; I < Got.Count; ++I) {
      const PixelRect& R = Got.Rects[I];
      // Drawn rectangles may reach past the frame, but the reported ones must be clipped to it,
      // since a backend copies pixels by them.
      EXPECT_TRUE(R.X1 >= 0 && R.Y1 >= 0 && R.X2 < W && R.Y2 < H && !R.Empty());
      if (I > 0) {
        EXPECT_LE(Got.Rects[I - 1].Y1, R.Y1) << "top to bottom";
      }
    }
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) {
        if (After[Y * W + X] != Before[Y * W + X]) {
          EXPECT_TRUE(Covers(Got.Rects, Got.Count, X, Y)) << "changed at " << X << ", " << Y;
        }
        // Update writes each difference into its own copy; a pixel left stale there would be
        // compared wrongly in the next frame.
        EXPECT_EQ(Shown.Pixels()[Y * W + X], After[Y * W + X]) << "shown at " << X << ", " << Y;
      }
    }
  }
}

TEST(ShownFrame, NewColoursOrForgettingTakeTheWholeFrame) {
  constexpr int W = 16, H = 8;
  uint32_t Colors[256], Other[256];
  const Rgb Palette[2] = {{0, 0, 0}, {9, 9, 9}};
  PackPalette(Palette, 2, {0, 8, 16, 0}, Colors);
  // With one colour, value 1 maps to colour 0, so its packed entry differs from the one in Colors
  // while the pixels stay the same.
  PackPalette(Palette, 1, {0, 8, 16, 0}, Other);
  ShownFrame Shown;
  ASSERT_TRUE(Shown.Open(W, H));
  std::vector<uint8_t> Frame(W * H, 1);
  EXPECT_TRUE(Shown.Update(Frame.data(), Colors, {}, {8, 16}).Whole);
  // With the same colours and nothing drawn, the row loop has no rows to visit, so the count is 0.
  EXPECT_EQ(Shown.Update(Frame.data(), Colors, {}, {8, 16}).Count, 0);
  EXPECT_TRUE(Shown.Update(Frame.data(), Other, {}, {8, 16}).Whole) << "the palette changed";
  EXPECT_EQ(Shown.Colors()[1], Other[1]);
  Shown.Forget();
  // Pixels and colours both match the last frame here, so only the forgotten state can cause a
  // whole update.
  EXPECT_TRUE(Shown.Update(Frame.data(), Other, {}, {8, 16}).Whole);
  Shown.Close();
  EXPECT_FALSE(Shown.Valid());
}

}  // namespace
