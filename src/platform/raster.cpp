// SPDX-License-Identifier: MIT
#include "platform/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Step K of a line along its major axis of length Major moves the minor axis by
// floor((2*K*Minor + Major) / (2*Major)): the midpoint rule of Bresenham's algorithm in
// closed form, so any stretch of the line can be drawn without walking from its start.
int64_t MinorOffset(int64_t K, int64_t Major, int64_t Minor) {
  return (2 * K * Minor + Major) / (2 * Major);
}

// Smallest K in [Lo, Hi] with MinorOffset(K) >= Target, or Hi + 1 (the offset never decreases).
int64_t FirstReaching(int64_t Target, int64_t Lo, int64_t Hi, int64_t Major, int64_t Minor) {
  while (Lo <= Hi) {
    const int64_t Mid = Lo + (Hi - Lo) / 2;
    if (MinorOffset(Mid, Major, Minor) >= Target) Hi = Mid - 1; else Lo = Mid + 1;
  }
  return Lo;
}

}  // namespace

PixelRect Union(const PixelRect& A, const PixelRect& B) {
  if (A.Empty()) return B;
  if (B.Empty()) return A;
  return {std::min(A.X1, B.X1), std::min(A.Y1, B.Y1), std::max(A.X2, B.X2), std::max(A.Y2, B.Y2)};
}

PixelRect RasterLine(Framebuffer& Fb, const PixelRect& Clip, int X1, int Y1, int X2, int Y2,
                     uint8_t Color) {
  constexpr PixelRect Nothing{0, 0, -1, -1};
  if (Clip.Empty()) return Nothing;
  const int64_t Dx = std::llabs(int64_t{X2} - X1), Dy = std::llabs(int64_t{Y2} - Y1);
  const bool XMajor = Dx >= Dy;
  const int64_t Major = XMajor ? Dx : Dy, Minor = XMajor ? Dy : Dx;
  const int64_t MajorStart = XMajor ? X1 : Y1, MinorStart = XMajor ? Y1 : X1;
  const int MajorSign = (XMajor ? X2 >= X1 : Y2 >= Y1) ? 1 : -1;
  const int MinorSign = (XMajor ? Y2 >= Y1 : X2 >= X1) ? 1 : -1;
  const int64_t MajorLo = XMajor ? Clip.X1 : Clip.Y1, MajorHi = XMajor ? Clip.X2 : Clip.Y2;
  const int64_t MinorLo = XMajor ? Clip.Y1 : Clip.X1, MinorHi = XMajor ? Clip.Y2 : Clip.X2;

  const auto Inside = [&Clip](int X, int Y) { return X >= Clip.X1 && X <= Clip.X2 && Y >= Clip.Y1 && Y <= Clip.Y2; };
  // The steps to draw. The clip is convex, so a line with both ends inside it (most
  // lines: the star, every stroke of text) is drawn whole.
  int64_t KFrom = 0, KTo = Major;
  if (!Inside(X1, Y1) || !Inside(X2, Y2)) {
    // Steps whose major coordinate lies inside the clip.
    if (MajorSign > 0) {
      KFrom = MajorLo - MajorStart;
      KTo = MajorHi - MajorStart;
    } else {
      KFrom = MajorStart - MajorHi;
      KTo = MajorStart - MajorLo;
    }
    KFrom = std::max<int64_t>(KFrom, 0);
    KTo = std::min<int64_t>(KTo, Major);
    if (KFrom > KTo) return Nothing;

    // Narrow to the steps whose minor coordinate lies inside, too.
    if (Major > 0) {
      const int64_t NearTarget = MinorSign > 0 ? MinorLo - MinorStart : MinorStart - MinorHi;
      const int64_t FarTarget = MinorSign > 0 ? MinorHi - MinorStart : MinorStart - MinorLo;
      KFrom = FirstReaching(NearTarget, KFrom, KTo, Major, Minor);
      KTo = FirstReaching(FarTarget + 1, KFrom, KTo, Major, Minor) - 1;
    } else if (MinorStart < MinorLo || MinorStart > MinorHi) {
      return Nothing;
    }
    if (KFrom > KTo) return Nothing;
  }

  // MinorOffset step by step: its numerator grows by 2 * Minor <= 2 * Major a step, so
  // the quotient grows by at most one, and no pixel costs a division.
  const int64_t TwoMajor = 2 * Major, TwoMinor = 2 * Minor;
  int64_t Offset = 0, Rest = Major;  // at step 0: (0 + Major) / (2 * Major) is 0
  if (KFrom > 0) {
    const int64_t First = 2 * KFrom * Minor + Major;
    Offset = First / TwoMajor;
    Rest = First % TwoMajor;
  }
  // Walked as an index into the pixels: a step along the major axis moves it by one
  // pixel or one row, and a carry moves it along the other.
  const int64_t Width = Fb.Width;
  const int64_t MajorStep = XMajor ? MajorSign : MajorSign * Width;
  const int64_t MinorStep = XMajor ? MinorSign * Width : MinorSign;
  const int64_t M = MajorStart + MajorSign * KFrom, N = MinorStart + MinorSign * Offset;
  int64_t At = XMajor ? N * Width + M : M * Width + N;
  for (int64_t K = KFrom; K <= KTo; ++K) {
    Fb.Pixels[At] = Color;
    At += MajorStep;
    Rest += TwoMinor;
    if (Rest >= TwoMajor) {
      Rest -= TwoMajor;
      At += MinorStep;
    }
  }
  // The line is monotone on both axes: its first and last pixels span all of it.
  const int64_t LastM = MajorStart + MajorSign * KTo;
  const int64_t LastN = MinorStart + MinorSign * (Major > 0 ? MinorOffset(KTo, Major, Minor) : 0);
  const auto X = [XMajor](int64_t Mj, int64_t Mn) { return static_cast<int>(XMajor ? Mj : Mn); };
  const auto Y = [XMajor](int64_t Mj, int64_t Mn) { return static_cast<int>(XMajor ? Mn : Mj); };
  return Union({X(M, N), Y(M, N), X(M, N), Y(M, N)}, {X(LastM, LastN), Y(LastM, LastN), X(LastM, LastN), Y(LastM, LastN)});
}

void RasterFill(Framebuffer& Fb, const PixelRect& Rect, uint8_t Color) {
  for (int Y = Rect.Y1; Y <= Rect.Y2; ++Y) {
    std::fill(Fb.Pixels + Y * Fb.Width + Rect.X1, Fb.Pixels + Y * Fb.Width + Rect.X2 + 1, Color);
  }
}
