// SPDX-License-Identifier: MIT
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bitmap_font.h"
#include "platform/dos_path.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "platform/stroke_font.h"

namespace {

// The file name is appended directly, so the trailing backslash is needed.
constexpr char FontDirectory[] = "P:\\Graph\\";
constexpr std::size_t FontFileMaxSize = 256 * 1024;
constexpr int BitmapCell = 8;

// Font is TriplexFont only while Triplex points to a loaded font; measuring and drawing
// dereference it on that rule alone. CharSize stays within 1 to 10.
struct TextState {
  uint16_t Font;  // DefaultFont or TriplexFont
  int CharSize;
  StrokeFont* Triplex;
  // Tells a load that failed from one never attempted, as Triplex is null in both cases.
  bool TriplexTried;
  char FontFileName[16];
};

TextState Text{DefaultFont, 1, nullptr, false, ""};

// Loads the triplex font once; false when it cannot be had, for any reason.
bool LoadTriplex() {
  if (Text.Triplex) return true;
  if (Text.TriplexTried) return false;
  // Set before anything can fail, so a missing or bad file is not read again at each style change.
  // ReleaseFonts clears it.
  Text.TriplexTried = true;
  std::snprintf(Text.FontFileName, sizeof Text.FontFileName, "%s", "TRIP.CHR");
  char Path[64];
  std::snprintf(Path, sizeof Path, "%s%s", FontDirectory, Text.FontFileName);
  uint8_t* Data = nullptr;
  std::size_t Size = 0;
  FileStatus Status = ReadDosFile(Path, FontFileMaxSize, Data, Size);
  // Only a missing file leads to a second try under the bare name; any other error stands.
  if (Status == FileStatus::NotFound) Status = ReadDosFile(Text.FontFileName, FontFileMaxSize, Data, Size);
  if (Status != FileStatus::Ok) return false;
  StrokeFont* Font = nullptr;
  const StrokeFontStatus Loaded = LoadStrokeFont(Data, Size, Font);
  // The font keeps no reference to the file data, so the buffer is freed before the status is
  // checked, which covers both outcomes.
  PlatformFree(Data);
  if (Loaded != StrokeFontStatus::Ok) return false;
  Text.Triplex = Font;
  return true;
}

// A stroked string's target and the rectangle around what its strokes set.
struct StrokeTarget {
  const TextTarget* Target;
  PixelRect Drawn;
};

// Called once per stroke segment; widens Drawn by the rectangle RasterLine returns.
void StrokeToScreen(void* Context, int X1, int Y1, int X2, int Y2) {
  auto& Stroke = *static_cast<StrokeTarget*>(Context);
  const TextTarget& Target = *Stroke.Target;
  Stroke.Drawn = Union(Stroke.Drawn, RasterLine(*Target.Screen, Target.Clip, X1, Y1, X2, Y2, Target.Color));
}

// Returns the rectangle of character cells it drew in, cut to the clip.
PixelRect BitmapText(const TextTarget& Target, int X, int Y, const char* Chars) {
  const PixelRect& Clip = Target.Clip;
  const int Size = Text.CharSize;
  // Last column of the text: three characters at size 2 from X = 10 end at 10 + 48 - 1 = 57. An
  // empty string gives X - 1, and so an inverted rectangle.
  const long Right = X + static_cast<long>(std::strlen(Chars)) * BitmapCell * Size - 1;
  const PixelRect Cells{std::max(X, Clip.X1), std::max(Y, Clip.Y1),
                        static_cast<int>(std::min<long>(Right, Clip.X2)),
                        std::min(Y + BitmapCell * Size - 1, Clip.Y2)};
  for (int Index = 0; Chars[Index] != '\0'; ++Index) {
    // The cast keeps codes above 127 from becoming negative indexes where char is signed.
    const uint8_t* Glyph = BitmapFont8x8[static_cast<uint8_t>(Chars[Index])];
    const int Left = X + Index * BitmapCell * Size;
    // Walks screen pixels and divides back to font pixels: at size 3, rows 3 to 5 all read glyph
    // row 1. Bit 7 is the leftmost column.
    for (int Row = 0; Row < BitmapCell * Size; ++Row) {
      const int PY = Y + Row;
      if (PY < Clip.Y1 || PY > Clip.Y2) continue;
      for (int Column = 0; Column < BitmapCell * Size; ++Column) {
        const int PX = Left + Column;
        if (PX < Clip.X1 || PX > Clip.X2) continue;
        // Only the glyph's own pixels are drawn; what lies between them stays.
        if ((Glyph[Row / Size] >> (7 - Column / Size)) & 1) {
          Target.Screen->Pixels[PY * Target.Screen->Width + PX] = Target.Color;
        }
      }
    }
  }
  return Cells;
}

int16_t Clamp16(long Value) {
  return static_cast<int16_t>(Value > 32767 ? 32767 : (Value < -32768 ? -32768 : Value));
}

}  // namespace

// Leaves a loaded font in place, so choosing it again needs no file access.
void StartText() {
  Text.Font = DefaultFont;
  Text.CharSize = 1;
}

void ReleaseFonts() {
  FreeStrokeFont(Text.Triplex);
  // Drops the freed pointer and goes back to the default font, so nothing can draw with it; a
  // later request loads the file afresh.
  Text = TextState{DefaultFont, 1, nullptr, false, ""};
}

// Empty until a load has been tried. The pointer refers to the shared state, so ReleaseFonts
// empties the string behind it.
const char* FontFileName() { return Text.FontFileName; }

void SetTextStyle(uint16_t Font, uint16_t /*Direction*/, uint16_t CharSize) {
  Text.CharSize = CharSize < 1 ? 1 : (CharSize > 10 ? 10 : CharSize);
  // Without its file the stroked font falls back to the built-in one, silently.
  Text.Font = (Font == TriplexFont && LoadTriplex()) ? TriplexFont : DefaultFont;
}

int16_t TextHeight(const char* /*Text*/) {
  if (Text.Font == TriplexFont) return Clamp16(StrokeTextHeight(*Text.Triplex, Text.CharSize));
  return Clamp16(BitmapCell * Text.CharSize);
}

int16_t TextWidth(const char* Chars) {
  if (Text.Font == TriplexFont) return Clamp16(StrokeTextWidth(*Text.Triplex, Chars, Text.CharSize));
  return Clamp16(static_cast<long>(std::strlen(Chars)) * BitmapCell * Text.CharSize);
}

void OutTextXY(int16_t X, int16_t Y, const char* Chars) {
  if (!GraphicsOpen()) return;
  TextTarget Target = CurrentTextTarget();
  const int Left = Target.OriginX + X, Top = Target.OriginY + Y;
  if (Text.Font == TriplexFont) {
    // The rectangle starts inverted, meaning nothing drawn yet. Passing a local is fine because
    // the sink is called only during DrawStrokeText.
    StrokeTarget Stroke{&Target, {0, 0, -1, -1}};
    DrawStrokeText(*Text.Triplex, Left, Top, Chars, Text.CharSize, StrokeToScreen, &Stroke);
    TouchScreen(Stroke.Drawn);
  } else {
    TouchScreen(BitmapText(Target, Left, Top, Chars));
  }
}
