// SPDX-License-Identifier: MIT
#include "platform/stroke_font.h"

#include <climits>
#include <new>

#include "platform/bytes.h"
#include "platform/memory.h"

struct StrokeFont {
  struct Glyph {
    int Advance;
    uint32_t First;  // index into Points
    uint32_t Count;
  };
  struct Point {
    int8_t X, Y;  // from the glyph origin on the baseline, y down; both PenUp between strokes
  };

  int FirstCode;
  int GlyphCount;
  int Ascent;
  int Descent;
  int ScaleNum;
  int ScaleDen;
  int SpaceAdvance;
  const Glyph* Glyphs;
  const Point* Points;
};

namespace {

using Glyph = StrokeFont::Glyph;
using Point = StrokeFont::Point;

// Layout of the file; docs/font-format.md describes it.
constexpr uint8_t Magic[8] = {'V', 'L', 'M', 'F', 'O', 'N', 'T', 0};
constexpr unsigned FormatVersion = 1;
constexpr std::size_t HeaderSize = 30;
constexpr std::size_t GlyphEntrySize = 8;
constexpr std::size_t PointSize = 2;
constexpr std::size_t ChecksumSize = 4;
constexpr int PenUp = -128;
constexpr int MaxMetric = 127;
constexpr int MaxScaleTerm = 1000;
constexpr int MaxAdvance = 255;
constexpr int SpaceCode = 32;

unsigned Get16(const uint8_t* P) { return ReadLe16(P); }

int GetSigned8(uint8_t Byte) { return Byte < 128 ? int(Byte) : int(Byte) - 256; }

struct Header {
  unsigned FirstCode, GlyphCount, Ascent, Descent, ScaleNum, ScaleDen;
  int XMin, XMax, YMin, YMax;
  uint32_t PointCount;
};

Header ParseHeader(const uint8_t* P) {
  return {Get16(P + 10), Get16(P + 12), Get16(P + 14), Get16(P + 16),
          Get16(P + 18), Get16(P + 20), GetSigned8(P[22]), GetSigned8(P[23]),
          GetSigned8(P[24]), GetSigned8(P[25]), ReadLe32(P + 26)};
}

bool HeaderValuesValid(const Header& H) {
  const bool Codes = H.GlyphCount >= 1 && H.FirstCode + H.GlyphCount <= 256 &&
                     H.FirstCode <= SpaceCode && SpaceCode < int(H.FirstCode + H.GlyphCount);
  const bool Metrics = H.Ascent >= 1 && H.Ascent <= MaxMetric && H.Descent <= MaxMetric &&
                       H.ScaleNum >= 1 && H.ScaleNum <= MaxScaleTerm && H.ScaleDen >= 1 &&
                       H.ScaleDen <= MaxScaleTerm;
  // PenUp is reserved, so the box may not include it. No stroke may reach below the
  // descent: TextHeight is the row pitch, and rows of text must not overlap.
  const bool Box = H.XMin > PenUp && H.XMin <= H.XMax && H.YMin > PenUp && H.YMin <= H.YMax &&
                   H.YMax <= int(H.Descent);
  return Codes && Metrics && Box;
}

// The entries must tile the point section in order, leaving nothing unreferenced.
bool GlyphTableValid(const uint8_t* Table, const Header& H) {
  uint64_t Next = 0;
  for (unsigned G = 0; G < H.GlyphCount; ++G) {
    const uint8_t* E = Table + G * GlyphEntrySize;
    const unsigned Advance = Get16(E);
    const uint32_t First = ReadLe32(E + 2);
    const unsigned Count = Get16(E + 6);
    if (Advance > unsigned(MaxAdvance) || First != Next || Count > H.PointCount - Next)
      return false;
    Next += Count;
  }
  return Next == H.PointCount;
}

// Every stroke has at least two points inside the box; pen-ups only separate strokes.
bool GlyphPointsValid(const uint8_t* Points, uint32_t Count, const Header& H) {
  uint32_t InStroke = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    const int X = GetSigned8(Points[I * PointSize]);
    const int Y = GetSigned8(Points[I * PointSize + 1]);
    if (X == PenUp && Y == PenUp) {
      if (InStroke < 2) return false;
      InStroke = 0;
      continue;
    }
    if (X < H.XMin || X > H.XMax || Y < H.YMin || Y > H.YMax) return false;
    ++InStroke;
  }
  return Count == 0 || InStroke >= 2;
}

std::size_t AlignUp(std::size_t N, std::size_t Alignment) {
  return (N + Alignment - 1) / Alignment * Alignment;
}

int ClampCharSize(int CharSize) {
  return CharSize < 1 ? 1 : CharSize > StrokeMaxCharSize ? StrokeMaxCharSize : CharSize;
}

// Font units to pixels, rounding halves up. Floor division keeps the rounding the same on
// both sides of zero, so a shape looks the same wherever it sits relative to the baseline.
int64_t Scale(const StrokeFont& Font, int64_t Units, int CharSize) {
  const int64_t Num = 2 * Units * Font.ScaleNum * CharSize + Font.ScaleDen;
  const int64_t Den = 2 * int64_t(Font.ScaleDen);
  const int64_t Q = Num / Den;
  return (Num % Den != 0 && Num < 0) ? Q - 1 : Q;
}

int Saturate(int64_t V) { return V > INT_MAX ? INT_MAX : V < INT_MIN ? INT_MIN : int(V); }

const Glyph* FindGlyph(const StrokeFont& Font, char C) {
  const int Code = static_cast<unsigned char>(C);
  if (Code < Font.FirstCode || Code >= Font.FirstCode + Font.GlyphCount) return nullptr;
  return &Font.Glyphs[Code - Font.FirstCode];
}

// Every value a point's coordinate can hold, scaled for one size: text is thousands
// of points a frame in the same few sizes, and each scaling is a division.
struct PointScale {
  int Num = 0, Den = 0, Ascent = 0, CharSize = 0;  // what it was made for; 0: nothing yet
  int32_t X[256], Y[256];  // by the coordinate + 128; at most 255 units x 1000 x 100
};

PointScale PointScales[4];
int NextPointScale = 0;

const PointScale& PointScaleFor(const StrokeFont& Font, int CharSize) {
  for (const PointScale& Made : PointScales) {
    if (Made.Num == Font.ScaleNum && Made.Den == Font.ScaleDen && Made.Ascent == Font.Ascent &&
        Made.CharSize == CharSize)
      return Made;
  }
  PointScale& Made = PointScales[NextPointScale];
  NextPointScale = (NextPointScale + 1) % 4;
  for (int V = -128; V < 128; ++V) {
    Made.X[V + 128] = static_cast<int32_t>(Scale(Font, V, CharSize));
    Made.Y[V + 128] = static_cast<int32_t>(Scale(Font, Font.Ascent + V, CharSize));
  }
  Made.Num = Font.ScaleNum;
  Made.Den = Font.ScaleDen;
  Made.Ascent = Font.Ascent;
  Made.CharSize = CharSize;
  return Made;
}

// Codes without a glyph take the space's advance, so unknown characters keep their place.
int AdvanceUnits(const StrokeFont& Font, const Glyph* G) {
  return G ? G->Advance : Font.SpaceAdvance;
}

}  // namespace

StrokeFontStatus LoadStrokeFont(const uint8_t* Data, std::size_t Size, StrokeFont*& Font) {
  Font = nullptr;
  if (Size == 0 || Data == nullptr) return StrokeFontStatus::Truncated;
  for (std::size_t I = 0; I < sizeof Magic; ++I) {
    if (I == Size) return StrokeFontStatus::Truncated;  // a cut-off start of our magic
    if (Data[I] != Magic[I]) return StrokeFontStatus::NotOurFormat;
  }
  if (Size < sizeof Magic + 2) return StrokeFontStatus::Truncated;
  if (Get16(Data + sizeof Magic) != FormatVersion) return StrokeFontStatus::UnsupportedVersion;
  if (Size < HeaderSize) return StrokeFontStatus::Truncated;

  const Header H = ParseHeader(Data);
  if (!HeaderValuesValid(H)) return StrokeFontStatus::BadGlyph;
  const uint64_t TableOffset = HeaderSize;
  const uint64_t PointsOffset = TableOffset + uint64_t(H.GlyphCount) * GlyphEntrySize;
  const uint64_t ChecksumOffset = PointsOffset + uint64_t(H.PointCount) * PointSize;
  const uint64_t Expected = ChecksumOffset + ChecksumSize;
  if (Size < Expected) return StrokeFontStatus::Truncated;
  if (Size > Expected) return StrokeFontStatus::NotOurFormat;
  if (Crc32(Data, ChecksumOffset) != ReadLe32(Data + ChecksumOffset))
    return StrokeFontStatus::BadChecksum;

  const uint8_t* Table = Data + TableOffset;
  const uint8_t* PointData = Data + PointsOffset;
  if (!GlyphTableValid(Table, H)) return StrokeFontStatus::BadGlyph;
  for (unsigned G = 0; G < H.GlyphCount; ++G) {
    const uint8_t* E = Table + G * GlyphEntrySize;
    if (!GlyphPointsValid(PointData + ReadLe32(E + 2) * PointSize, Get16(E + 6), H))
      return StrokeFontStatus::BadGlyph;
  }

  const std::size_t GlyphsAt = AlignUp(sizeof(StrokeFont), alignof(Glyph));
  const std::size_t PointsAt = AlignUp(GlyphsAt + H.GlyphCount * sizeof(Glyph), alignof(Point));
  const std::size_t BlockSize = PointsAt + std::size_t(H.PointCount) * sizeof(Point);
  auto* Block = static_cast<unsigned char*>(PlatformAlloc(BlockSize));
  if (!Block) return StrokeFontStatus::NoMemory;

  auto* Glyphs = reinterpret_cast<Glyph*>(Block + GlyphsAt);
  for (unsigned G = 0; G < H.GlyphCount; ++G) {
    const uint8_t* E = Table + G * GlyphEntrySize;
    new (&Glyphs[G]) Glyph{int(Get16(E)), ReadLe32(E + 2), Get16(E + 6)};
  }
  auto* Points = reinterpret_cast<Point*>(Block + PointsAt);
  for (uint32_t I = 0; I < H.PointCount; ++I) {
    new (&Points[I]) Point{int8_t(GetSigned8(PointData[I * PointSize])),
                           int8_t(GetSigned8(PointData[I * PointSize + 1]))};
  }
  Font = new (Block) StrokeFont{int(H.FirstCode), int(H.GlyphCount), int(H.Ascent),
                                int(H.Descent),   int(H.ScaleNum),   int(H.ScaleDen),
                                Glyphs[SpaceCode - H.FirstCode].Advance, Glyphs, Points};
  return StrokeFontStatus::Ok;
}

void FreeStrokeFont(StrokeFont* Font) {
  if (!Font) return;
  Font->~StrokeFont();
  PlatformFree(Font);
}

int StrokeTextHeight(const StrokeFont& Font, int CharSize) {
  return Saturate(Scale(Font, Font.Ascent + Font.Descent, ClampCharSize(CharSize)));
}

int StrokeTextWidth(const StrokeFont& Font, const char* Text, int CharSize) {
  if (!Text) return 0;
  CharSize = ClampCharSize(CharSize);
  int64_t Width = 0;
  // Each advance is rounded on its own, so a string is exactly as wide as its characters.
  for (const char* C = Text; *C && Width <= INT_MAX; ++C)
    Width += Scale(Font, AdvanceUnits(Font, FindGlyph(Font, *C)), CharSize);
  return Saturate(Width);
}

void DrawStrokeText(const StrokeFont& Font, int X, int Y, const char* Text, int CharSize,
                    StrokeLineSink Sink, void* Context) {
  if (!Text || !Sink) return;
  CharSize = ClampCharSize(CharSize);
  const PointScale& Scaled = PointScaleFor(Font, CharSize);
  int64_t PenX = X;
  for (const char* C = Text; *C; ++C) {
    const Glyph* G = FindGlyph(Font, *C);
    if (G) {
      bool HavePrev = false;
      int PrevX = 0, PrevY = 0;
      for (uint32_t I = G->First; I < G->First + G->Count; ++I) {
        const Point P = Font.Points[I];
        if (P.X == PenUp) {
          HavePrev = false;
          continue;
        }
        // Measured from the top in one step, so each point is rounded only once.
        const int PX = Saturate(PenX + Scaled.X[P.X + 128]);
        const int PY = Saturate(int64_t{Y} + Scaled.Y[P.Y + 128]);
        if (HavePrev) Sink(Context, PrevX, PrevY, PX, PY);
        PrevX = PX;
        PrevY = PY;
        HavePrev = true;
      }
    }
    PenX += Scale(Font, AdvanceUnits(Font, G), CharSize);
  }
}
