// SPDX-License-Identifier: MIT
#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

// Checks the window rules with tables of numbers and keys, without opening a window. Each fit
// places a 640x480 picture: at 1279x959 both quotients are 1, and the spare 639 and 479 halve to
// 319 and 239, rounded down. At 320x240 the quotients are 0, the factor is raised to 1, and the
// margins go negative.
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
  // The row with Shift and Num Lock shows that further modifiers do not block the toggle.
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
  // A rest of exactly PointerRestMs is still too short: the comparison is strict.
  EXPECT_FALSE(PointerRested(5000, 5000 + PointerRestMs));
  EXPECT_TRUE(PointerRested(5000, 5001 + PointerRestMs));
  EXPECT_FALSE(PointerRested(5000, 4000)) << "a clock read before the move";
}

}  // namespace
