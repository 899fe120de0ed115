// SPDX-License-Identifier: MIT
#include "platform/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_kit.h"

namespace {

struct Point {
  int64_t X, Y;
};

// Bresenham's line as first written down: one error term, a diagonal step whenever
// it is not negative (so a tie steps towards the end point), both ends included.
std::vector<Point> ReferenceLine(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2) {
  const int64_t Dx = std::llabs(X2 - X1), Dy = std::llabs(Y2 - Y1);
  const int64_t Sx = X2 >= X1 ? 1 : -1, Sy = Y2 >= Y1 ? 1 : -1;
  std::vector<Point> Points;
  Points.reserve(static_cast<std::size_t>(std::max(Dx, Dy) + 1));
  int64_t X = X1, Y = Y1;
  if (Dx >= Dy) {
    int64_t Error = 2 * Dy - Dx;
    for (int64_t I = 0; I <= Dx; ++I, X += Sx) {
      Points.push_back({X, Y});
      if (Error >= 0) {
        Y += Sy;
        Error -= 2 * Dx;
      }
      Error += 2 * Dy;
    }
  } else {
    int64_t Error = 2 * Dx - Dy;
    for (int64_t I = 0; I <= Dy; ++I, Y += Sy) {
      Points.push_back({X, Y});
      if (Error >= 0) {
        X += Sx;
        Error -= 2 * Dy;
      }
      Error += 2 * Dx;
    }
  }
  return Points;
}

// A framebuffer with guard bytes on both sides, so a write outside it shows.
class Canvas {
 public:
  Canvas(int Width, int Height)
      : Width_(Width), Height_(Height),
        Bytes_(static_cast<std::size_t>(Width) * Height + 2 * Guard, 0) {}

  void Reset(int Width, int Height) {
    Width_ = Width;
    Height_ = Height;
    Bytes_.assign(static_cast<std::size_t>(Width) * Height + 2 * Guard, 0);
  }
  Framebuffer Fb() { return {Bytes_.data() + Guard, Width_, Height_}; }
  uint8_t At(int X, int Y) const { return Bytes_[Guard + static_cast<std::size_t>(Y) * Width_ + X]; }
  void Set(int X, int Y, uint8_t C) { Bytes_[Guard + static_cast<std::size_t>(Y) * Width_ + X] = C; }
  const uint8_t* Pixels() const { return Bytes_.data() + Guard; }
  bool GuardsClean() const {
    for (std::size_t I = 0; I < Guard; ++I) {
      if (Bytes_[I] != 0 || Bytes_[Bytes_.size() - 1 - I] != 0) return false;
    }
    return true;
  }
  bool AllZero() const {
    for (const uint8_t B : Bytes_) {
      if (B != 0) return false;
    }
    return true;
  }
  int Width() const { return Width_; }
  int Height() const { return Height_; }

 private:
  static constexpr std::size_t Guard = 4096;
  int Width_, Height_;
  std::vector<uint8_t> Bytes_;
};

struct LineCase {
  int X1, Y1, X2, Y2;
};

std::string Describe(const LineCase& L, const PixelRect& C) {
  std::ostringstream Out;
  Out << "line (" << L.X1 << "," << L.Y1 << ")-(" << L.X2 << "," << L.Y2 << ") clip [" << C.X1
      << "," << C.Y1 << "]-[" << C.X2 << "," << C.Y2 << "]";
  return Out.str();
}

// Draws the line clipped and compares the whole canvas with the reference line's
// pixels that lie inside the clip, and the rectangle it returns with the one around
// those pixels. Returns "" when they agree.
std::string CheckClipped(int Width, int Height, const PixelRect& Clip, const LineCase& L) {
  // Kept between calls: thousands of lines are checked.
  static Canvas Got(0, 0), Want(0, 0);
  Got.Reset(Width, Height);
  Want.Reset(Width, Height);
  Framebuffer Fb = Got.Fb();
  const PixelRect Set = RasterLine(Fb, Clip, L.X1, L.Y1, L.X2, L.Y2, 9);
  PixelRect Around{0, 0, -1, -1};
  for (const Point& P : ReferenceLine(L.X1, L.Y1, L.X2, L.Y2)) {
    if (P.X >= Clip.X1 && P.X <= Clip.X2 && P.Y >= Clip.Y1 && P.Y <= Clip.Y2) {
      Want.Set(static_cast<int>(P.X), static_cast<int>(P.Y), 9);
      const int X = static_cast<int>(P.X), Y = static_cast<int>(P.Y);
      Around = Union(Around, {X, Y, X, Y});
    }
  }
  if (!Got.GuardsClean()) return Describe(L, Clip) + ": wrote outside the framebuffer";
  if (Set.Empty() != Around.Empty() ||
      (!Set.Empty() && (Set.X1 != Around.X1 || Set.Y1 != Around.Y1 || Set.X2 != Around.X2 || Set.Y2 != Around.Y2))) {
    std::ostringstream Out;
    Out << Describe(L, Clip) << ": returned [" << Set.X1 << "," << Set.Y1 << "]-[" << Set.X2 << "," << Set.Y2
        << "], drew around [" << Around.X1 << "," << Around.Y1 << "]-[" << Around.X2 << "," << Around.Y2 << "]";
    return Out.str();
  }
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      if (Got.At(X, Y) != Want.At(X, Y)) {
        std::ostringstream Out;
        Out << Describe(L, Clip) << ": pixel (" << X << "," << Y << ") is "
            << int{Got.At(X, Y)} << ", reference " << int{Want.At(X, Y)};
        return Out.str();
      }
    }
  }
  return "";
}

constexpr int FbWidth = 96, FbHeight = 64;
// Clips inside the framebuffer, so pixels drawn outside the clip show as well.
constexpr PixelRect Clips[] = {
    {10, 6, 80, 50},           // an ordinary viewport
    {0, 0, FbWidth - 1, FbHeight - 1},  // the whole screen
    {40, 30, 40, 30},          // one pixel
    {0, 20, FbWidth - 1, 20},  // one row
    {33, 0, 33, FbHeight - 1}, // one column
};

// Hand-picked lines: the shapes, the edges of the clip, and the 16-bit extremes
// (plus a viewport offset, as Line adds one).
constexpr LineCase HandPicked[] = {
    // horizontal, vertical, single points, diagonals
    {0, 20, 95, 20}, {95, 20, 0, 20}, {33, 0, 33, 63}, {33, 63, 33, 0},
    {40, 30, 40, 30}, {0, 0, 0, 0}, {-5, -5, -5, -5}, {95, 63, 95, 63},
    {0, 0, 63, 63}, {63, 63, 0, 0}, {0, 63, 63, 0}, {63, 0, 0, 63},
    // shallow and steep, every octant
    {12, 20, 70, 31}, {70, 31, 12, 20}, {12, 31, 70, 20}, {70, 20, 12, 31},
    {20, 8, 31, 49}, {31, 49, 20, 8}, {31, 8, 20, 49}, {20, 49, 31, 8},
    // lines with ties between two pixels
    {0, 0, 2, 1}, {2, 1, 0, 0}, {10, 10, 50, 30}, {50, 30, 10, 10}, {10, 10, 30, 50},
    // touching the clip from outside, grazing corners
    {0, 5, 9, 6}, {9, 5, 11, 7}, {81, 49, 79, 51}, {8, 4, 12, 8}, {78, 52, 82, 48},
    // entirely outside
    {0, 0, 9, 5}, {82, 0, 95, 63}, {-100, -100, -10, -1},
    // far off the screen
    {-32768, 20, 32767, 20}, {32767, 20, -32768, 20}, {33, -32768, 33, 32767},
    {-32768, -32768, 32767, 32767}, {32767, 32767, -32768, -32768},
    {-32768, 32767, 32767, -32768}, {-32768, 0, 32767, 1}, {-32768, 1, 32767, 0},
    {0, -32768, 1, 32767}, {-32768, -32768, 40, 30}, {40, 30, 32767, -32768},
    {-32768, 25, 32767, 26}, {32767, 25, -32768, 26}, {-1000, 31, 32767, 32},
    {-32768, -32768, -32768, 32767}, {-32768, 30, -32768, 30},
    {-32768 + 639, 20, 32767 + 639, 30}, {20, -32768 + 479, 30, 32767 + 479},
};

TEST(RasterLine, HandPickedClippedLinesMatchTheReference) {
  for (const PixelRect& Clip : Clips) {
    for (const LineCase& L : HandPicked) {
      const std::string Fault = CheckClipped(FbWidth, FbHeight, Clip, L);
      EXPECT_EQ(Fault, "");
    }
  }
}

TEST(RasterLine, RandomClippedLinesMatchTheReference) {
  std::mt19937 Random(20240611);
  // Ends near the screen, far off it, and one of each.
  std::uniform_int_distribution<int> Near(-60, 160), Far(-32768, 32767);
  int Faults = 0;
  for (int I = 0; I < 1200 && Faults < 10; ++I) {
    auto Pick = [&](bool IsFar) { return IsFar ? Far(Random) : Near(Random); };
    const bool FarStart = I % 3 != 0, FarEnd = I % 3 == 2;
    const LineCase L{Pick(FarStart), Pick(FarStart), Pick(FarEnd), Pick(FarEnd)};
    const PixelRect& Clip = Clips[I % std::size(Clips)];
    const std::string Fault = CheckClipped(FbWidth, FbHeight, Clip, L);
    EXPECT_EQ(Fault, "");
    if (!Fault.empty()) ++Faults;
  }
}

// Lines that cross the clip somewhere: far ends on opposite sides of a small screen.
TEST(RasterLine, RandomLinesThroughTheClipMatchTheReference) {
  std::mt19937 Random(7);
  std::uniform_int_distribution<int> Far(-32000, 32000), Inside(10, 80);
  int Faults = 0;
  for (int I = 0; I < 800 && Faults < 10; ++I) {
    // Centred on a point inside the clip, reaching far out on both sides.
    const int Px = Inside(Random), Py = Inside(Random) % 44 + 6;
    const int Dx = Far(Random), Dy = Far(Random);
    const LineCase L{Px + Dx, Py + Dy, Px - Dx, Py - Dy};
    const std::string Fault = CheckClipped(FbWidth, FbHeight, Clips[0], L);
    EXPECT_EQ(Fault, "");
    if (!Fault.empty()) ++Faults;
  }
}

// With nothing clipped, the line is the reference line itself.
TEST(RasterLine, UnclippedLineOnALargeCanvasIsTheReference) {
  constexpr int Size = 1200;
  std::mt19937 Random(99);
  std::uniform_int_distribution<int> Any(0, Size - 1);
  for (int I = 0; I < 200; ++I) {
    const LineCase L{Any(Random), Any(Random), Any(Random), Any(Random)};
    const std::string Fault = CheckClipped(Size, Size, {0, 0, Size - 1, Size - 1}, L);
    ASSERT_EQ(Fault, "");
  }
}

TEST(RasterLine, DrawingALineAgainInColourZeroErasesIt) {
  std::mt19937 Random(3);
  std::uniform_int_distribution<int> Near(-60, 160), Far(-32768, 32767);
  for (int I = 0; I < 300; ++I) {
    Canvas C(FbWidth, FbHeight);
    Framebuffer Fb = C.Fb();
    const bool IsFar = I % 2 == 1;
    const LineCase L{IsFar ? Far(Random) : Near(Random), Near(Random),
                     IsFar ? Far(Random) : Near(Random), IsFar ? Far(Random) : Near(Random)};
    const PixelRect& Clip = Clips[I % std::size(Clips)];
    RasterLine(Fb, Clip, L.X1, L.Y1, L.X2, L.Y2, 15);
    RasterLine(Fb, Clip, L.X1, L.Y1, L.X2, L.Y2, 0);
    EXPECT_TRUE(C.AllZero()) << Describe(L, Clip);
  }
}

TEST(RasterLine, ShortLineAsAPicture) {
  Canvas Full(10, 6), Clipped(10, 6);
  Framebuffer A = Full.Fb(), B = Clipped.Fb();
  RasterLine(A, {0, 0, 9, 5}, 1, 1, 8, 4, 15);
  RasterLine(B, {3, 0, 6, 5}, 1, 1, 8, 4, 15);
  EXPECT_EQ(AsciiPicture(Full.Pixels(), 10, 0, 0, 9, 5),
            "..........\n"
            ".##.......\n"
            "...##.....\n"
            ".....##...\n"
            ".......##.\n"
            "..........\n");
  EXPECT_EQ(AsciiPicture(Clipped.Pixels(), 10, 0, 0, 9, 5),
            "..........\n"
            "..........\n"
            "...##.....\n"
            ".....##...\n"
            "..........\n"
            "..........\n");
}

TEST(RasterLine, InsideOutClipDrawsNothing) {
  Canvas C(FbWidth, FbHeight);
  Framebuffer Fb = C.Fb();
  RasterLine(Fb, {50, 10, 40, 20}, 0, 15, 95, 15, 15);
  RasterLine(Fb, {10, 30, 20, 29}, 15, 0, 15, 63, 15);
  EXPECT_TRUE(C.AllZero());
}

struct FillCase {
  PixelRect Rect;
  const char* Picture;
};

TEST(RasterFill, FillsExactlyTheRectangle) {
  const FillCase Cases[] = {
      {{2, 1, 5, 3},
       "........\n"
       "..4444..\n"
       "..4444..\n"
       "..4444..\n"
       "........\n"},
      {{0, 0, 0, 0},
       "4.......\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {{7, 0, 7, 4},
       ".......4\n"
       ".......4\n"
       ".......4\n"
       ".......4\n"
       ".......4\n"},
      {{0, 0, 7, 4},
       "44444444\n"
       "44444444\n"
       "44444444\n"
       "44444444\n"
       "44444444\n"},
  };
  for (const FillCase& Case : Cases) {
    Canvas C(8, 5);
    Framebuffer Fb = C.Fb();
    RasterFill(Fb, Case.Rect, 4);
    EXPECT_EQ(AsciiPicture(C.Pixels(), 8, 0, 0, 7, 4), Case.Picture);
    EXPECT_TRUE(C.GuardsClean());
  }
}

TEST(RasterFill, OverwritesWhatWasThere) {
  Canvas C(8, 5);
  Framebuffer Fb = C.Fb();
  RasterFill(Fb, {0, 0, 7, 4}, 15);
  RasterFill(Fb, {1, 1, 6, 3}, 0);
  EXPECT_EQ(AsciiPicture(C.Pixels(), 8, 0, 0, 7, 4),
            "########\n"
            "#......#\n"
            "#......#\n"
            "#......#\n"
            "########\n");
}

}  // namespace
