// SPDX-License-Identifier: MIT
#include "platform/host.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

// WriteToTerminal is in os_posix.cpp or os_win32.cpp.

namespace {
const HostInterface* Current = nullptr;
bool OutOfMemory = false;

// An 8-bit level as the nearest level of a channel Bits wide.
uint32_t Channel(uint8_t Level, int Bits) {
  if (Bits == 8) return Level;
  const uint32_t Top = (uint32_t{1} << Bits) - 1;
  return (Level * Top + 127) / 255;
}

}  // namespace

void PackPalette(const Rgb* Palette, int Colors, const PixelLayout& Layout, uint32_t (&Out)[256]) {
  assert(Colors >= 1 && Colors <= 256 && "a driver's mode has 1 to 256 colours");
  for (int I = 0; I < 256; ++I) {
    const Rgb& C = Palette[I < Colors ? I : 0];
    Out[I] = Layout.Opaque | (Channel(C.R, Layout.RBits) << Layout.RShift) |
             (Channel(C.G, Layout.GBits) << Layout.GShift) | (Channel(C.B, Layout.BBits) << Layout.BShift);
  }
}

namespace {

long Area(const PixelRect& R) { return static_cast<long>(R.X2 - R.X1 + 1) * (R.Y2 - R.Y1 + 1); }

bool Inside(const PixelRect& Inner, const PixelRect& Outer) {
  return Inner.X1 >= Outer.X1 && Inner.X2 <= Outer.X2 && Inner.Y1 >= Outer.Y1 && Inner.Y2 <= Outer.Y2;
}

}  // namespace

void AddDrawn(DrawnArea& Drawn, const PixelRect& R) {
  if (R.Empty()) return;
  int Kept = 0;
  for (int I = 0; I < Drawn.Count; ++I) {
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
    const long Growth = Area(Union(Drawn.Rects[I], R)) - Area(Drawn.Rects[I]);
    if (I == 0 || Growth < BestGrowth) Best = I, BestGrowth = Growth;
  }
  Drawn.Rects[Best] = Union(Drawn.Rects[Best], R);
}

namespace {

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

void DeliverUtf8(const char* Text, std::size_t Length, const HostEventSink& Sink) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
  std::size_t I = 0;
  while (I < Length) {
    const unsigned Lead = Bytes[I];
    int More;
    char32_t Code, Least;
    if (Lead < 0x80) {
      More = 0, Code = Lead, Least = 0;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
      More = 1, Code = Lead & 0x1F, Least = 0x80;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      More = 2, Code = Lead & 0x0F, Least = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      More = 3, Code = Lead & 0x07, Least = 0x10000;
    } else {
      ++I;  // a stray continuation byte, or a lead that can only start an overlong form
      continue;
    }
    if (Length - I - 1 < static_cast<std::size_t>(More)) {
      ++I;
      continue;
    }
    int Taken = 0;
    while (Taken < More && (Bytes[I + 1 + Taken] & 0xC0) == 0x80) {
      Code = (Code << 6) | (Bytes[I + 1 + Taken] & 0x3F);
      ++Taken;
    }
    if (Taken < More || Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
      ++I;  // resynchronise on the next byte
      continue;
    }
    I += 1 + static_cast<std::size_t>(More);
    Sink.Character(Code);
  }
}

void DeliverUtf16(const char16_t* Units, std::size_t Length, char16_t& Pending, const HostEventSink& Sink) {
  for (std::size_t I = 0; I < Length; ++I) {
    const char16_t Unit = Units[I];
    if (Unit >= 0xD800 && Unit <= 0xDBFF) {
      Pending = Unit;  // a high half before it had no low half: dropped
      continue;
    }
    char32_t Code = Unit;
    if (Unit >= 0xDC00 && Unit <= 0xDFFF) {
      if (!Pending) continue;  // a lone low half
      Code = 0x10000 + ((char32_t{Pending} - 0xD800) << 10) + (Unit - 0xDC00);
    }
    Pending = 0;
    Sink.Character(Code);
  }
}

Placement FitWhole(int AreaW, int AreaH, int Width, int Height) {
  const int Scale = std::max(1, std::min(AreaW / Width, AreaH / Height));
  return {Scale, (AreaW - Width * Scale) / 2, (AreaH - Height * Scale) / 2};
}

bool TogglesFullscreen(PhysicalKey Key, uint8_t Modifiers) {
  return (Key == PhysicalKey::Enter || Key == PhysicalKey::NumpadEnter) && (Modifiers & ModAlt);
}

bool PointerRested(uint64_t MovedAtMs, uint64_t NowMs) {
  return NowMs > MovedAtMs && NowMs - MovedAtMs > PointerRestMs;
}

void ReportHostOutOfMemory() { OutOfMemory = true; }

bool TakeHostOutOfMemory() {
  const bool Was = OutOfMemory;
  OutOfMemory = false;
  return Was;
}

void UseHost(const HostInterface& Host) { Current = &Host; }

const HostInterface& CurrentHost() {
  assert(Current && "UseHost must choose a backend before the program starts");
  return *Current;
}
