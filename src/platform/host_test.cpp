// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

}  // namespace
