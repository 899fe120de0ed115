// SPDX-License-Identifier: MIT
// The stroked font loader on any bytes (docs/font-format.md). A font that loads is
// measured and drawn; every stroke end must lie in the box its header promises, and the
// widths, heights and stroke counts must follow from the file's own numbers.
// max_len: 16384, the largest valid file (fuzz/run.sh reads this line)
#include <algorithm>
#include <climits>
#include <string>

#include "fuzz_support.h"
#include "platform/memory.h"
#include "platform/stroke_font.h"
#include "platform/text.h"

namespace {

using fuzz::Get16;
using fuzz::Get32;

constexpr std::size_t HeaderSize = 30;
constexpr int PenUp = -128;

int Signed8(uint8_t Byte) { return Byte < 128 ? int(Byte) : int(Byte) - 256; }

int64_t FloorDiv(int64_t A, int64_t B) { return A / B - (A % B != 0 && A < 0); }
int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }
int64_t ToInt(int64_t V) { return std::clamp<int64_t>(V, INT_MIN, INT_MAX); }

// The font as its file states it, read here independently of the loader.
struct FileFont {
  const uint8_t* Data;
  int FirstCode, GlyphCount, Ascent, Descent, Num, Den, XMin, XMax, YMin, YMax;

  explicit FileFont(const uint8_t* D)
      : Data(D), FirstCode(int(Get16(D + 10))), GlyphCount(int(Get16(D + 12))),
        Ascent(int(Get16(D + 14))), Descent(int(Get16(D + 16))), Num(int(Get16(D + 18))),
        Den(int(Get16(D + 20))), XMin(Signed8(D[22])), XMax(Signed8(D[23])),
        YMin(Signed8(D[24])), YMax(Signed8(D[25])) {}

  const uint8_t* Entry(unsigned char Code) const {
    if (Code < FirstCode || Code >= FirstCode + GlyphCount) return nullptr;
    return Data + HeaderSize + 8 * std::size_t(Code - FirstCode);
  }
  int Advance(unsigned char Code) const {
    const uint8_t* E = Entry(Code);
    return int(Get16(E ? E : Entry(' ')));
  }
  // Lines the glyph draws: points in strokes less one per stroke.
  long Segments(unsigned char Code) const {
    const uint8_t* E = Entry(Code);
    if (!E) return 0;
    const uint8_t* Points = Data + HeaderSize + 8 * std::size_t(GlyphCount) + 2 * Get32(E + 2);
    long Lines = 0;
    bool InStroke = false;
    for (unsigned I = 0; I < Get16(E + 6); ++I) {
      const bool Up = Signed8(Points[2 * I]) == PenUp;
      if (!Up && InStroke) ++Lines;
      InStroke = !Up;
    }
    return Lines;
  }
  // Font units at CharSize in pixels, to within the rounding: [low, high].
  int64_t Low(int64_t Units, int Size) const { return FloorDiv(Units * Num * Size, Den); }
  int64_t High(int64_t Units, int Size) const { return CeilDiv(Units * Num * Size, Den); }
};

int Clamped(int CharSize) { return std::clamp(CharSize, 1, StrokeMaxCharSize); }

struct Expected {
  int64_t X1, Y1, X2, Y2;
  long Lines;
};

void CheckSegment(void* Context, int X1, int Y1, int X2, int Y2) {
  auto& Box = *static_cast<Expected*>(Context);
  for (const int X : {X1, X2}) FUZZ_CHECK(X >= Box.X1 && X <= Box.X2);
  for (const int Y : {Y1, Y2}) FUZZ_CHECK(Y >= Box.Y1 && Y <= Box.Y2);
  --Box.Lines;
}

void MeasureAndDraw(const StrokeFont& Font, const FileFont& File, const std::string& Text,
                    int CharSize, int X, int Y) {
  const int Size = Clamped(CharSize);
  int64_t WidthLow = 0, WidthHigh = 0;
  long Lines = 0;
  for (const char C : Text) {
    const auto Code = static_cast<unsigned char>(C);
    WidthLow += File.Low(File.Advance(Code), Size);
    WidthHigh += File.High(File.Advance(Code), Size);
    Lines += File.Segments(Code);
  }
  const int Width = StrokeTextWidth(Font, Text.c_str(), CharSize);
  FUZZ_CHECK(Width >= ToInt(WidthLow) && Width <= ToInt(WidthHigh));
  FUZZ_CHECK(Width == StrokeTextWidth(Font, Text.c_str(), Size));
  if (WidthHigh <= INT_MAX) {
    // Each advance is rounded on its own: a string is as wide as its characters.
    int64_t Sum = 0;
    for (const char C : Text) Sum += StrokeTextWidth(Font, std::string(1, C).c_str(), Size);
    FUZZ_CHECK(Sum == Width);
  }

  Expected Box{ToInt(X + File.Low(File.XMin, Size)), ToInt(Y + File.Low(File.Ascent + File.YMin, Size)),
               ToInt(X + WidthHigh + File.High(File.XMax, Size)),
               ToInt(Y + File.High(File.Ascent + File.YMax, Size)), Lines};
  DrawStrokeText(Font, X, Y, Text.c_str(), CharSize, CheckSegment, &Box);
  FUZZ_CHECK(Box.Lines == 0);
}

void CheckLoaded(const StrokeFont& Font, const uint8_t* Data, std::size_t Size) {
  const FileFont File(Data);
  uint32_t PointCount = Get32(Data + 26);
  FUZZ_CHECK(Size == 34 + 8 * std::size_t(File.GlyphCount) + 2 * std::size_t(PointCount));
  FUZZ_CHECK(File.FirstCode <= ' ' && ' ' < File.FirstCode + File.GlyphCount);
  FUZZ_CHECK(File.XMin > PenUp && File.YMin > PenUp);

  for (const int CharSize : {INT_MIN, 0, 1, 2, 7, StrokeMaxCharSize, StrokeMaxCharSize + 1}) {
    const int S = Clamped(CharSize);
    const int Height = StrokeTextHeight(Font, CharSize);
    FUZZ_CHECK(Height >= File.Low(File.Ascent + File.Descent, S) &&
               Height <= File.High(File.Ascent + File.Descent, S));
  }
  FUZZ_CHECK(StrokeTextWidth(Font, nullptr, 1) == 0);
  DrawStrokeText(Font, 0, 0, nullptr, 1, CheckSegment, nullptr);
  DrawStrokeText(Font, 0, 0, "A", 1, nullptr, nullptr);

  std::string Every;
  for (int C = 1; C < 256; ++C) Every += static_cast<char>(C);
  const std::string Texts[] = {"", "Velmora 0.125", "gjpqy|[]{}", "\x7f\x80\xfe\xff", Every};
  const struct {
    int X, Y;
  } Origins[] = {{0, 0}, {-320, 479}, {INT_MAX - 100, INT_MIN + 100}, {INT_MIN, INT_MAX}};
  const int Sizes[] = {1, 2, 0, StrokeMaxCharSize + 5, 3, -7, StrokeMaxCharSize};
  // The stored checksum picks sizes and origins, so each font sees a few of them cheaply.
  uint32_t Pick = Get32(Data + Size - 4);
  for (const std::string& Text : Texts) {
    const auto& O = Origins[Pick % std::size(Origins)];
    MeasureAndDraw(Font, File, Text, Sizes[(Pick >> 4) % std::size(Sizes)], O.X, O.Y);
    Pick = Pick * 2654435761u + 1;
  }
}

StrokeFontStatus CheckFile(const uint8_t* Data, std::size_t Size) {
  StrokeFont* Font = reinterpret_cast<StrokeFont*>(&Size);  // must be overwritten
  const StrokeFontStatus Status = LoadStrokeFont(Data, Size, Font);
  if (Status != StrokeFontStatus::Ok) {
    FUZZ_CHECK(Font == nullptr);
    return Status;
  }
  FUZZ_CHECK(Font != nullptr);
  CheckLoaded(*Font, Data, Size);
  FreeStrokeFont(Font);

  // Short of memory: no font and nothing left allocated (the leak checker sees to that).
  SetAllocFailAfter(0);
  StrokeFont* None = nullptr;
  FUZZ_CHECK(LoadStrokeFont(Data, Size, None) == StrokeFontStatus::NoMemory && None == nullptr);
  SetAllocFailAfter(-1);

  // The size is exact: one byte less is cut off, one more is not our file.
  FUZZ_CHECK(LoadStrokeFont(Data, Size - 1, None) == StrokeFontStatus::Truncated && !None);
  std::vector<uint8_t> Longer(Data, Data + Size);
  Longer.push_back(0);
  FUZZ_CHECK(LoadStrokeFont(Longer.data(), Longer.size(), None) == StrokeFontStatus::NotOurFormat &&
             !None);
  return Status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  // Only the glyph table and points are checked after the checksum; a wrong one hides them.
  if (CheckFile(Size == 0 ? nullptr : Data, Size) == StrokeFontStatus::BadChecksum) {
    const std::vector<uint8_t> Fixed = fuzz::WithFittingChecksum(Data, Size);
    FUZZ_CHECK(CheckFile(Fixed.data(), Fixed.size()) != StrokeFontStatus::BadChecksum);
  }
  return 0;
}
