// SPDX-License-Identifier: MIT
#include "draw/star.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/state.h"
#include "platform/graph.h"
#include "platform/runtime.h"

namespace {

// Error sites of this unit, reported as 0001:SSSS.
constexpr uint16_t StarUnit = 0x0001;
constexpr uint16_t SitePolarX = 0x0010, SitePolarY = 0x0018;
constexpr uint16_t SiteCenterX = 0x0020, SiteCenterY = 0x0028;
constexpr uint16_t SiteScreenX = 0x0030, SiteScreenY = 0x0038;

// (Value + 1) * Extent / 2, truncated toward zero to 32 bits, low 16 bits kept.
int16_t MapAxis(Real Value, int16_t Extent, uint16_t Site) {
  // Sum and product are checked before the conversion, so a Real overflow such as 1.7e308 * 639 is
  // reported at this axis's own site.
  Real T = CheckReal(Value + 1.0, {StarUnit, Site});
  T = CheckReal(T * static_cast<Real>(Extent), {StarUnit, Site});
  T = T / 2.0;
  const int32_t N = TruncToInt32(T, {StarUnit, Site});
  // Going through unsigned makes the wrap explicit: -200 on an extent of 639 gives -63580, whose
  // low 16 bits read as 1956.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(N) & 0xFFFFu));
}

ScreenPoint VertexOnScreen(const PolarVertex& Vertex) {
  PlanePoint Point = PolarToPlane(Vertex);
  // The centre is added in plane units, before scaling: 0.25 shifts the star by about 80 columns
  // when MaxX is 639.
  Point.X = CheckReal(Point.X + State.CenterX, {StarUnit, SiteCenterX});
  Point.Y = CheckReal(Point.Y + State.CenterY, {StarUnit, SiteCenterY});
  return PlaneToScreen(Point);
}

}  // namespace

void InitVertices() {
  for (int I = 0; I < VertexCount; ++I) {
    State.Vertices[I].Radius = InitialRadius;
    // Angles are left unreduced; the last of the six vertices, at 4*pi, lands on vertex 0 and
    // closes the star.
    State.Vertices[I].Angle = static_cast<Real>(I) * VertexAngleStep;
  }
}

PlanePoint PolarToPlane(PolarVertex Vertex) {
  return {CheckReal(std::cos(Vertex.Angle) * Vertex.Radius, {StarUnit, SitePolarX}),
          CheckReal(std::sin(Vertex.Angle) * Vertex.Radius, {StarUnit, SitePolarY})};
}

ScreenPoint PlaneToScreen(PlanePoint Point) {
  // Braced initialisers run left to right, so X fails before Y.
  return {MapAxis(Point.X, State.MaxX, SiteScreenX), MapAxis(Point.Y, State.MaxY, SiteScreenY)};
}

ScreenBox DrawStar(uint16_t Color) {
  SetColor(Color);
  // Starts inverted, so the first end replaces all four limits.
  int X1 = INT16_MAX, Y1 = INT16_MAX, X2 = INT16_MIN, Y2 = INT16_MIN;
  // Stops one short because each edge also reads vertex I + 1.
  for (int I = 0; I < VertexCount - 1; ++I) {
    const ScreenPoint A = VertexOnScreen(State.Vertices[I + 1]);
    const ScreenPoint B = VertexOnScreen(State.Vertices[I]);
    Line(A.X, A.Y, B.X, B.Y);
    for (const ScreenPoint& P : {A, B}) {
      X1 = std::min<int>(X1, P.X), Y1 = std::min<int>(Y1, P.Y);
      X2 = std::max<int>(X2, P.X), Y2 = std::max<int>(Y2, P.Y);
    }
  }
  // Each edge lies within the box of its ends.
  return {X1, Y1, X2, Y2};
}
