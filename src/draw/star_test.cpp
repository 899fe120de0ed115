// SPDX-License-Identifier: MIT
#include "draw/star.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/dos_path.h"
#include "platform/graph.h"
#include "platform/raster.h"
#include "platform/screen.h"
#include "support/test_kit.h"

namespace {

class StarMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    State = AnimationState{};
    State.MaxX = 639;
    State.MaxY = 479;
    InitVertices();
  }
};

// i times 4 pi / 5 in doubles, the last one 4 pi itself, and where each lands.
TEST_F(StarMapping, InitialVerticesLandOnTheirPixels) {
  const Real Angles[VertexCount] = {0.0, 0x1.41b2f769cf0e0p+1, 0x1.41b2f769cf0e0p+2,
                                    0x1.e28c731eb6950p+2, 0x1.41b2f769cf0e0p+3, 0x1.921fb54442d18p+3};
  const ScreenPoint Expected[VertexCount] = {{511, 239}, {164, 323}, {378, 102},
                                             {378, 376}, {164, 155}, {511, 239}};
  for (int I = 0; I < VertexCount; ++I) {
    EXPECT_EQ(State.Vertices[I].Radius, 0.6);
    EXPECT_EQ(State.Vertices[I].Angle, Angles[I]) << "vertex " << I;
    const ScreenPoint P = PlaneToScreen(PolarToPlane(State.Vertices[I]));
    EXPECT_EQ(P.X, Expected[I].X) << "vertex " << I;
    EXPECT_EQ(P.Y, Expected[I].Y) << "vertex " << I;
  }
}

// What DrawStar draws: its ends on the screen, moved with the centre, and the box of
// them it returns. Vertex 0 at a centre of (0.25, -0.25) is the plane point
// (0.85, -0.25): column 1.85 * 639 / 2 = 591.075, row 0.75 * 479 / 2 = 179.625.
TEST_F(StarMapping, DrawStarDrawsItsEndsAroundTheCentreAndReturnsTheirBox) {
  HeadlessSession Session;
  SetDataDrive(BuiltDataDrive());
  int16_t Driver = DetectDriver, Mode = 0;
  InitGraph(Driver, Mode, "P:\\Graph");
  ASSERT_EQ(Driver, VGA);
  const Framebuffer& Fb = ScreenBuffer();
  const auto Pixel = [&](int X, int Y) { return Fb.Pixels[Y * Fb.Width + X]; };

  const ScreenBox Box = DrawStar(15);
  EXPECT_EQ(Box.X1, 164);
  EXPECT_EQ(Box.Y1, 102);
  EXPECT_EQ(Box.X2, 511);
  EXPECT_EQ(Box.Y2, 376);
  for (const ScreenPoint P : {ScreenPoint{511, 239}, {164, 323}, {378, 102}, {378, 376}, {164, 155}}) {
    EXPECT_EQ(Pixel(P.X, P.Y), 15) << P.X << ", " << P.Y;
  }
  EXPECT_EQ(Pixel(319, 239), 0) << "the centre lies between the edges";
  DrawStar(0);
  EXPECT_EQ(Pixel(511, 239), 0) << "colour 0 erases it";

  State.CenterX = 0.25;
  State.CenterY = -0.25;
  DrawStar(15);
  EXPECT_EQ(Pixel(591, 179), 15);
  EXPECT_EQ(Pixel(511, 239), 0);
  CloseGraph();
}

TEST_F(StarMapping, PlaneToScreenTruncatesTowardZeroAndWraps) {
  struct Case {
    Real X, Y;
    int16_t Column, Row;
  };
  // The fractions tell truncation from rounding down: -1.25 gives -79.875, hence -79, and -1.002
  // gives -0.64, hence 0. The extra 1e-9 pushes its case just beyond -1, so rounding error cannot
  // leave it at 0. In the last row -63580 wraps to 1956, and 48139 to -17397.
  const Case Cases[] = {
      {-1.0, -1.0, 0, 0},
      {1.0, 1.0, 639, 479},
      {0.0, 0.0, 319, 239},
      {-1.25, 0.0, -79, 239},       // toward zero, not down
      {-1.002, 0.0, 0, 239},        // just past the left edge still maps to column 0
      {-1.0 - 2.0 / 639 - 1e-9, 0.0, -1, 239},
      {200.0, 0.0, -1317, 239},     // 64219 read as a signed 16-bit number
      {-200.0, 200.0, 1956, -17397},
  };
  for (const Case& C : Cases) {
    const ScreenPoint P = PlaneToScreen({C.X, C.Y});
    EXPECT_EQ(P.X, C.Column) << "X = " << C.X;
    EXPECT_EQ(P.Y, C.Row) << "Y = " << C.Y;
  }
}

TEST_F(StarMapping, RadiusSignAndSizeMoveTheVertices) {
  struct Case {
    Real Radius, Angle;
    int16_t Column, Row;
  };
  const Case Cases[] = {
      {-0.6, 0.0, 127, 239},                      // mirrored: left of the centre
      {0.0, 1.0, 319, 239},                       // a point at the centre
      {0.6, 0.3 + 200 * std::numbers::pi, 502, 281},  // unreduced angle, same point as 0.3
      {0.6, 0.3, 502, 281},
      {200.0, 0.0, -1317, 239},
  };
  for (const Case& C : Cases) {
    const ScreenPoint P = PlaneToScreen(PolarToPlane({C.Radius, C.Angle}));
    EXPECT_EQ(P.X, C.Column) << "radius " << C.Radius << " angle " << C.Angle;
    EXPECT_EQ(P.Y, C.Row) << "radius " << C.Radius << " angle " << C.Angle;
  }
}

TEST(StarRuntimeErrors, OutOfRangeMappingEndsWithItsErrorLine) {
  struct Case {
    Real X;
    const char* Line;
    int Code;
  };
  // 7e6 * 639 / 2 is about 2.24e9, above the 32-bit limit of 2147483647, so the truncation fails
  // with 207. The last case already overflows a Real in the multiplication, which comes earlier
  // and gives 205.
  const Case Cases[] = {
      {7e6, "Runtime error 207 at 0001:0030\\.\r", 207},
      {-7e6, "Runtime error 207 at 0001:0030\\.\r", 207},
      {1.7e308, "Runtime error 205 at 0001:0030\\.\r", 205},  // (X+1)*MaxX overflows
  };
  for (const Case& C : Cases) {
    // The block runs in a child process, so its State changes do not reach later tests. The
    // pattern is matched against the child's stderr, hence the redirected console output.
    EXPECT_EXIT(
        {
          HeadlessSession Session(ProcessExits());
          StdoutToStderr();
          State.MaxX = 639;
          State.MaxY = 479;
          PlaneToScreen({C.X, 0.0});
        },
        ::testing::ExitedWithCode(C.Code), C.Line);
  }
}

TEST(StarRuntimeErrors, CentreAdditionOverflowIs205) {
  // The polar product stays finite, so only the centre sum can fail. DrawStar maps vertex 1 before
  // vertex 0, whose sum would cancel to about zero, and the run ends on the first edge before any
  // line is drawn.
  EXPECT_EXIT(
      {
        HeadlessSession Session(ProcessExits());
        StdoutToStderr();
        State = AnimationState{};
        State.MaxX = 639;
        State.MaxY = 479;
        InitVertices();
        // Vertex 1 lies left of the centre: -1.37e308 plus the centre overflows.
        for (PolarVertex& V : State.Vertices) V.Radius = 1.7e308;
        State.CenterX = -1.7e308;
        DrawStar(15);
      },
      ::testing::ExitedWithCode(205), "Runtime error 205 at 0001:0020\\.");
}

}  // namespace
