// SPDX-License-Identifier: MIT
#include "platform/shown_frame.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

long Area(const PixelRect& R) { return static_cast<long>(R.X2 - R.X1 + 1) * (R.Y2 - R.Y1 + 1); }

// Gathers runs of changed pixels, row by row from the top, into rectangles: a run joins
// the rectangle that reached the row above and wastes least, while the waste is within
// the budget (or no rectangle is left); else it starts one.
class RunJoiner {
 public:
  RunJoiner(PixelRect* Rects, const ChangeJoining& Joining)
      : Rects_(Rects), Max_(std::clamp(Joining.MaxRects, 1, ShownFrame::RectCapacity)),
        BudgetPx_(std::max(1, Joining.RectCostPx)) {}

  int Count() const { return Count_; }
  int BudgetPx() const { return BudgetPx_; }

  void Add(int Y, int First, int Last) {
    const long Length = Last - First + 1;
    int Best = -1;
    long BestWaste = 0;
    for (int I = 0; I < OpenCount_; ++I) {
      const PixelRect& R = Rects_[Open_[I]];
      const long Waste = Area(Union(R, {First, Y, Last, Y})) - Area(R) - Length;
      if (Best < 0 || Waste < BestWaste) Best = Open_[I], BestWaste = Waste;
    }
    if (Best >= 0 && (BestWaste <= BudgetPx_ || Count_ == Max_)) {
      Rects_[Best] = Union(Rects_[Best], {First, Y, Last, Y});
      KeepOpen(Best);
    } else if (Count_ < Max_) {
      Rects_[Count_] = {First, Y, Last, Y};
      KeepOpen(Count_++);
    } else {
      // Full and nothing open: the last rectangle takes it, however large.
      Rects_[Count_ - 1] = Union(Rects_[Count_ - 1], {First, Y, Last, Y});
    }
  }

  void EndRow() {
    std::memcpy(Open_, NextOpen_, sizeof(int) * static_cast<std::size_t>(NextOpenCount_));
    OpenCount_ = NextOpenCount_;
    NextOpenCount_ = 0;
  }

 private:
  void KeepOpen(int Index) {
    for (int I = 0; I < NextOpenCount_; ++I) {
      if (NextOpen_[I] == Index) return;
    }
    NextOpen_[NextOpenCount_++] = Index;
  }

  PixelRect* Rects_;
  int Max_, BudgetPx_;
  int Count_ = 0;
  int Open_[ShownFrame::RectCapacity];  // rectangles that reached the previous row
  int OpenCount_ = 0;
  int NextOpen_[ShownFrame::RectCapacity];
  int NextOpenCount_ = 0;
};

uint64_t Word(const uint8_t* At) {
  uint64_t W;
  std::memcpy(&W, At, 8);
  return W;
}

// Four words at once with one branch: most of a drawn area is unchanged.
bool SameBlock(const uint8_t* A, const uint8_t* B) {
  return ((Word(A) ^ Word(B)) | (Word(A + 8) ^ Word(B + 8)) | (Word(A + 16) ^ Word(B + 16)) |
          (Word(A + 24) ^ Word(B + 24))) == 0;
}

// The pixels that differ between two words, as the top bit of each differing byte in
// the order of the pixels (the lowest first). Found without a branch per pixel: in a
// drawn area a line's few changed pixels share a word with unchanged ones.
uint64_t ChangedPixels(uint64_t A, uint64_t B) {
  uint64_t Diff = A ^ B;
  if constexpr (std::endian::native == std::endian::big) Diff = __builtin_bswap64(Diff);
  constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
  return (((Diff & Low7) + Low7) | Diff) & ~Low7;
}

// The columns of the drawn area on row Y, as disjoint spans left to right.
int SpansOnRow(const DrawnArea& Drawn, int Y, int Width, int (&From)[DrawnArea::Capacity],
               int (&To)[DrawnArea::Capacity]) {
  int Count = 0;
  for (int I = 0; I < Drawn.Count; ++I) {
    const PixelRect& R = Drawn.Rects[I];
    if (Y < R.Y1 || Y > R.Y2) continue;
    const int A = std::max(0, R.X1), B = std::min(Width - 1, R.X2);
    if (A > B) continue;
    int At = Count++;
    for (; At > 0 && From[At - 1] > A; --At) From[At] = From[At - 1], To[At] = To[At - 1];
    From[At] = A, To[At] = B;
  }
  int Joined = 0;
  for (int I = 0; I < Count; ++I) {
    if (Joined > 0 && From[I] <= To[Joined - 1] + 1) {
      To[Joined - 1] = std::max(To[Joined - 1], To[I]);
    } else {
      From[Joined] = From[I], To[Joined] = To[I], ++Joined;
    }
  }
  return Joined;
}

}  // namespace

ShownFrame::~ShownFrame() { Close(); }

ShownFrame& ShownFrame::operator=(ShownFrame&& Other) noexcept {
  if (this == &Other) return *this;
  Close();
  Pixels_ = Other.Pixels_;
  Width_ = Other.Width_;
  Height_ = Other.Height_;
  Valid_ = Other.Valid_;
  std::memcpy(Colors_, Other.Colors_, sizeof Colors_);
  Other.Pixels_ = nullptr;
  Other.Close();
  return *this;
}

bool ShownFrame::Open(int Width, int Height) {
  Close();
  Pixels_ = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(Width) * Height, 1));
  if (!Pixels_) return false;
  Width_ = Width;
  Height_ = Height;
  return true;
}

void ShownFrame::Close() {
  std::free(Pixels_);
  Pixels_ = nullptr;
  Width_ = Height_ = 0;
  Valid_ = false;
}

ShownFrame::Changes ShownFrame::Update(const uint8_t* Pixels, const uint32_t (&Colors)[256],
                                       const DrawnArea& Drawn, const ChangeJoining& Joining) {
  const std::size_t Row = static_cast<std::size_t>(Width_);
  if (!Valid_ || std::memcmp(Colors_, Colors, sizeof Colors_) != 0) {
    std::memcpy(Pixels_, Pixels, Row * Height_);
    std::memcpy(Colors_, Colors, sizeof Colors_);
    Valid_ = true;
    Rects_[0] = {0, 0, Width_ - 1, Height_ - 1};
    return {Rects_, 1, true};
  }
  int Top = Height_, Bottom = -1;
  for (int I = 0; I < Drawn.Count; ++I) {
    Top = std::min(Top, std::max(0, Drawn.Rects[I].Y1));
    Bottom = std::max(Bottom, std::min(Height_ - 1, Drawn.Rects[I].Y2));
  }
  RunJoiner Joiner(Rects_, Joining);
  const int JoinGap = Joiner.BudgetPx();  // a gap in a row costs one pixel a column
  int From[DrawnArea::Capacity], To[DrawnArea::Capacity];
  int Spans = 0, NextBand = Top;
  for (int Y = Top; Y <= Bottom; ++Y) {
    const uint8_t* In = Pixels + Y * Row;
    uint8_t* Was = Pixels_ + Y * Row;
    int First = -1, Last = -1;
    // The spans change only where a drawn rectangle starts or ends.
    if (Y >= NextBand) {
      Spans = SpansOnRow(Drawn, Y, Width_, From, To);
      NextBand = Bottom + 1;
      for (int I = 0; I < Drawn.Count; ++I) {
        const PixelRect& R = Drawn.Rects[I];
        if (R.Y1 > Y) NextBand = std::min(NextBand, R.Y1);
        if (R.Y2 >= Y) NextBand = std::min(NextBand, R.Y2 + 1);
      }
    }
    const auto Changed = [&](int X) {
      if (First >= 0 && X - Last - 1 > JoinGap) {
        Joiner.Add(Y, First, Last);
        First = -1;
      }
      if (First < 0) First = X;
      Last = X;
    };
    for (int S = 0; S < Spans; ++S) {
      int X = From[S];
      for (; X + 8 <= To[S] + 1; X += 8) {
        while (X + 32 <= To[S] + 1 && SameBlock(In + X, Was + X)) X += 32;
        if (X + 8 > To[S] + 1) break;
        uint64_t Differ = ChangedPixels(Word(In + X), Word(Was + X));
        if (Differ == 0) continue;
        std::memcpy(Was + X, In + X, 8);
        for (; Differ != 0; Differ &= Differ - 1) Changed(X + std::countr_zero(Differ) / 8);
      }
      for (; X <= To[S]; ++X) {
        if (In[X] == Was[X]) continue;
        Was[X] = In[X];
        Changed(X);
      }
    }
    if (First >= 0) Joiner.Add(Y, First, Last);
    Joiner.EndRow();
  }
  return {Rects_, Joiner.Count(), false};
}
