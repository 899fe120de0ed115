// SPDX-License-Identifier: MIT
#include "draw/star.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "model/state.h"
#include "platform/raster.h"
#include "support/test_kit.h"

namespace {

class StarMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    // State is global and outlives each test. The expected pixels rely on this reset putting the
    // centre at zero.
    State = AnimationState{};
    State.MaxX = 639;
    State.MaxY = 479;
    InitVertices();
  }
  // Repeats the steps of VertexOnScreen, which is local to its own unit, but adds the centre
  // without the overflow check.
  static ScreenPoint Map(const PolarVertex& Vertex) {
    PlanePoint P = PolarToPlane(Vertex);
    P.X = P.X + State.CenterX;
    P.Y = P.Y + State.CenterY;
    return PlaneToScreen(P);
  }
};

TEST_F(StarMapping, InitialVerticesLandOnTheirPixels) {
  // Vertex 1, at 144 degrees: X = 0.6 * cos = -0.485, and 0.515 * 639 / 2 = 164.4 gives column
  // 164; Y = 0.353, and 1.353 * 479 / 2 = 323.97 gives row 323. The sixth entry repeats the first
  // because the star closes there.
  const ScreenPoint Expected[VertexCount] = {{511, 239}, {164, 323}, {378, 102},
                                             {378, 376}, {164, 155}, {511, 239}};
  for (int I = 0; I < VertexCount; ++I) {
    EXPECT_EQ(State.Vertices[I].Radius, 0.6);
    EXPECT_EQ(State.Vertices[I].Angle, static_cast<Real>(I) * VertexAngleStep) << "vertex " << I;
    const ScreenPoint P = Map(State.Vertices[I]);
    EXPECT_EQ(P.X, Expected[I].X) << "vertex " << I;
    EXPECT_EQ(P.Y, Expected[I].Y) << "vertex " << I;
  }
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
  // The third case adds a hundred full turns to 0.3 and must give the same pixel as the fourth, so
  // the sine and cosine have to stay accurate for large angles.
  const Case Cases[] = {
      {-0.6, 0.0, 127, 239},                      // mirrored: left of the centre
      {0.0, 1.0, 319, 239},                       // a point at the centre
      {0.6, 0.3 + 200 * std::numbers::pi, 502, 281},  // unreduced angle, same point as 0.3
      {0.6, 0.3, 502, 281},
      {200.0, 0.0, -1317, 239},
  };
  for (const Case& C : Cases) {
    const ScreenPoint P = Map({C.Radius, C.Angle});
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
