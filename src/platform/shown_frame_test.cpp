// SPDX-License-Identifier: MIT
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Edges are inclusive on all four sides, so a rectangle of one pixel covers that pixel.
bool Covers(const PixelRect* Rects, int Count, int X, int Y) {
  for (int I = 0; I < Count; ++I) {
    const PixelRect& R = Rects[I];
    if (X >= R.X1 && X <= R.X2 && Y >= R.Y1 && Y <= R.Y2) return true;
  }
  return false;
}

// A 64 x 40 frame, a tracker that has shown Before, and the changes to After.
struct TrackerCase {
  const char* Why;
  std::vector<PixelRect> Drawn;  // what the frame drew
  std::vector<PixelRect> Paint;  // set to colour 3 in After (inside Drawn, as drawing does)
  int MaxRects;
  int RectCostPx;
  int ExpectCount;  // -1: any
};

// The counts follow from the joining rules. Columns 0 and 10 leave a gap of 9 pixels, within the
// budget of 16, so they form one run. The two far corners have unchanged rows between them, so the
// second finds no rectangle open and starts its own; when only one is allowed, that one grows to
// the whole frame instead.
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
    // Before holds only colours 0 to 2, so painting with 3 changes every painted pixel.
    for (int I = 0; I < W * H; ++I) Before[I] = static_cast<uint8_t>(I % 3);
    // The drawn area is empty on purpose: a tracker that is not yet valid copies the whole frame
    // before it looks at what was drawn.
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
    // Rects points into the tracker's own array, which this call overwrites, so First.Rects must
    // not be read from here on.
    const ShownFrame::Changes Got = Shown.Update(After.data(), Colors, Drawn, {C.MaxRects, C.RectCostPx});
    EXPECT_FALSE(Got.Whole);
    if (C.ExpectCount >= 0) {
      EXPECT_EQ(Got.Count, C.ExpectCount);
    }
    EXPECT_LE(Got.Count, C.MaxRects);
    for (int I = 0; I < Got.Count; ++I) {
      const PixelRect& R = Got.Rects[I];
      EXPECT_TRUE(R.X1 >= 0 && R.Y1 >= 0 && R.X2 < W && R.Y2 < H && !R.Empty());
      if (I > 0) {
        // Runs arrive row by row and joining only extends a rectangle downwards, so the order of
        // creation is also the order of Y1.
        EXPECT_LE(Got.Rects[I - 1].Y1, R.Y1) << "top to bottom";
      }
    }
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) {
        if (After[Y * W + X] != Before[Y * W + X]) {
          // Checked one way only: a joined rectangle may also hold unchanged pixels.
          EXPECT_TRUE(Covers(Got.Rects, Got.Count, X, Y)) << "changed at " << X << ", " << Y;
        }
        // Update must copy the changes into its own frame, or the next comparison would start from
        // a stale picture.
        EXPECT_EQ(Shown.Pixels()[Y * W + X], After[Y * W + X]) << "shown at " << X << ", " << Y;
      }
    }
  }
}

// The steps share one tracker and depend on their order, each starting from the frame and colours
// the previous one left.
TEST(ShownFrame, NewColoursOrForgettingTakeTheWholeFrame) {
  constexpr int W = 16, H = 8;
  uint32_t Colors[256], Other[256];
  const Rgb Palette[2] = {{0, 0, 0}, {9, 9, 9}};
  PackPalette(Palette, 2, {0, 8, 16, 0}, Colors);
  PackPalette(Palette, 1, {0, 8, 16, 0}, Other);
  ShownFrame Shown;
  ASSERT_TRUE(Shown.Open(W, H));
  std::vector<uint8_t> Frame(W * H, 1);
  EXPECT_TRUE(Shown.Update(Frame.data(), Colors, {}, {8, 16}).Whole);
  // With nothing drawn, Top stays at 8 and Bottom at -1, so no row is compared.
  EXPECT_EQ(Shown.Update(Frame.data(), Colors, {}, {8, 16}).Count, 0);
  EXPECT_TRUE(Shown.Update(Frame.data(), Other, {}, {8, 16}).Whole) << "the palette changed";
  EXPECT_EQ(Shown.Colors()[1], Other[1]);
  // The colours already match Other here, so only the cleared Valid_ can make the next update
  // whole.
  Shown.Forget();
  EXPECT_TRUE(Shown.Update(Frame.data(), Other, {}, {8, 16}).Whole);
  Shown.Close();
  EXPECT_FALSE(Shown.Valid());
}

}  // namespace
