// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <cassert>

// WriteToTerminal is in os_posix.cpp or os_win32.cpp.

namespace {

// Holds the chosen host and keeps the short list of rectangles drawn since the last present;
// UseHost must run before CurrentHost and stores only an address, so the host object must outlive
// its use.
const HostInterface* Current = nullptr;

long Area(const PixelRect& R) { return static_cast<long>(R.X2 - R.X1 + 1) * (R.Y2 - R.Y1 + 1); }

bool Inside(const PixelRect& Inner, const PixelRect& Outer) {
  return Inner.X1 >= Outer.X1 && Inner.X2 <= Outer.X2 && Inner.Y1 >= Outer.Y1 && Inner.Y2 <= Outer.Y2;
}

}  // namespace

void AddDrawn(DrawnArea& Drawn, const PixelRect& R) {
  if (R.Empty()) return;
  int Kept = 0;
  for (int I = 0; I < Drawn.Count; ++I) {
    // Leaving halfway through the compaction loses nothing: a rectangle already dropped lies
    // inside R, and so inside this one.
    if (Inside(R, Drawn.Rects[I])) return;
    // Those R covers go (a viewport cleared over its text).
    if (!Inside(Drawn.Rects[I], R)) Drawn.Rects[Kept++] = Drawn.Rects[I];
  }
  Drawn.Count = Kept;
  if (Drawn.Count < DrawnArea::Capacity) {
    Drawn.Rects[Drawn.Count++] = R;
    return;
  }
  int Best = 0;
  long BestGrowth = 0;
  for (int I = 0; I < Drawn.Count; ++I) {
    // Growth is the pixels a merge adds: joining two 10 by 10 squares side by side gives 200 - 100
    // = 100.
    const long Growth = Area(Union(Drawn.Rects[I], R)) - Area(Drawn.Rects[I]);
    if (I == 0 || Growth < BestGrowth) Best = I, BestGrowth = Growth;
  }
  Drawn.Rects[Best] = Union(Drawn.Rects[Best], R);
}

void UseHost(const HostInterface& Host) { Current = &Host; }

const HostInterface& CurrentHost() {
  assert(Current && "UseHost must choose a backend before the program starts");
  return *Current;
}
