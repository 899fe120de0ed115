// SPDX-License-Identifier: MIT
#include "platform/graph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bitmap_font.h"
#include "platform/dos_path.h"
#include "platform/driver_file.h"
#include "platform/graph_internal.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/raster.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace {

// Keeps the state of one graphics session and carries out the drawing calls on it. InitGraph reads
// and parses a driver file, allocates a framebuffer and opens the host screen, and only then
// commits the results to the shared Graph object. Drawing calls change framebuffer pixels and add
// the touched area to Graph.Drawn, which PresentScreen hands to the host and then empties.
// SetColor, Line and the viewport calls do nothing until graphics is open.
constexpr char WindowTitle[] = "Velmora";
constexpr std::size_t FileNameCapacity = 16;

// Corners are inclusive screen pixels. They serve as the drawing origin even when Clip is false;
// the flag only decides whether output stops at the viewport or at the screen edge.
struct Viewport {
  int X1, Y1, X2, Y2;
  bool Clip;
};

struct GraphState {
  bool Open;
  Framebuffer Screen;
  uint8_t* DriverImage;
  DriverMode Mode;
  // A palette index, kept below Mode.Colors by InitGraph and SetColor.
  uint8_t Color;
  Viewport View;
  DrawnArea Drawn;  // since the last present
  // Set before the file is read, so a failed InitGraph can still be explained by GraphErrorMsg.
  // ReleaseAll leaves it alone; StartGraph empties it.
  char DriverFileName[FileNameCapacity];
  char ErrorText[96];
};

GraphState Graph;

struct DriverStem {
  int16_t Driver;
  const char* FileName;
};

// Several adapters share one file, so the driver number is also passed to ParseDriverFile along
// with the file's contents.
constexpr DriverStem DriverFiles[] = {
    {CGA, "CGA.BGI"},       {MCGA, "CGA.BGI"},      {EGA, "EGAVGA.BGI"},
    {EGA64, "EGAVGA.BGI"},  {EGAMono, "EGAVGA.BGI"}, {IBM8514, "IBM8514.BGI"},
    {HercMono, "HERC.BGI"}, {ATT400, "ATT.BGI"},    {VGA, "EGAVGA.BGI"},
    {PC3270, "PC3270.BGI"},
};

// Clears the pointers after freeing them, because StartGraph can run this again with nothing open.
// The host screen is not closed here; CloseGraph does that first.
void ReleaseAll() {
  ReleaseFonts();
  PlatformFree(Graph.Screen.Pixels);
  PlatformFree(Graph.DriverImage);
  Graph.Screen = {};
  Graph.DriverImage = nullptr;
  Graph.Open = false;
}

// The driver file: the directory with "\" appended unless it ends in ":" or "\",
// then, when that fails and a directory was given, the name alone.
FileStatus ReadDriverFile(const char* Directory, const char* FileName, uint8_t*& Data,
                          std::size_t& Size) {
  char Path[HostPathCapacity];
  const std::size_t Length = std::strlen(Directory);
  const bool NeedsSeparator =
      Length > 0 && Directory[Length - 1] != ':' && Directory[Length - 1] != '\\';
  std::snprintf(Path, sizeof Path, "%s%s%s", Directory, NeedsSeparator ? "\\" : "", FileName);
  const FileStatus First = ReadDosFile(Path, DriverFileMaxSize, Data, Size);
  // Only a missing file leads to the second try. Any other failure is reported as it is, and an
  // empty directory has already tried the bare name.
  if (First != FileStatus::NotFound || Length == 0) return First;
  return ReadDosFile(FileName, DriverFileMaxSize, Data, Size);
}

// Gives the limits for drawing in screen coordinates: the viewport when it clips, otherwise the
// full screen, such as 0..639 by 0..479 in a 640x480 mode.
Viewport ClippedView() {
  Viewport Clip = Graph.View;
  if (!Clip.Clip) Clip = {0, 0, Graph.Screen.Width - 1, Graph.Screen.Height - 1, false};
  return Clip;
}

}  // namespace

void StartGraph() {
  ReleaseAll();
  Graph = GraphState{};
  StartText();
}

void DetectGraph(int16_t& GraphDriver, int16_t& GraphMode) {
  if (CurrentHost().Detect()) {
    GraphDriver = VGA;
    GraphMode = VGAHi;
  } else {
    GraphDriver = grNotDetected;
    GraphMode = 0;
  }
}

// GraphDriver is both input and result: it keeps the driver number on success and receives a
// negative error code on failure. Image and Pixels stay in locals until the host screen is open,
// so each failure before that must free what it holds, and Graph stays closed.
void InitGraph(int16_t& GraphDriver, int16_t& GraphMode, const char* PathToDriver) {
  if (GraphDriver == DetectDriver) DetectGraph(GraphDriver, GraphMode);
  // Covers failed detection as well as a negative number from the caller. Returning here leaves a
  // screen that is already open untouched.
  if (GraphDriver < 0) return;
  if (Graph.Open) CloseGraph();  // one screen at a time

  const DriverStem* Stem = nullptr;
  for (const DriverStem& Candidate : DriverFiles) {
    if (Candidate.Driver == GraphDriver) Stem = &Candidate;
  }
  if (!Stem) {
    GraphDriver = grInvalidDriver;
    return;
  }
  std::snprintf(Graph.DriverFileName, sizeof Graph.DriverFileName, "%s", Stem->FileName);

  uint8_t* Image = nullptr;
  std::size_t Size = 0;
  switch (ReadDriverFile(PathToDriver, Stem->FileName, Image, Size)) {
    case FileStatus::Ok: break;
    case FileStatus::NotFound: GraphDriver = grFileNotFound; return;
    case FileStatus::NoMemory: GraphDriver = grNoLoadMem; return;
    default: GraphDriver = grInvalidDriver; return;
  }
  DriverMode Mode{};
  const DriverStatus Parsed = ParseDriverFile(Image, Size, GraphDriver, GraphMode, Mode);
  if (Parsed != DriverStatus::Ok) {
    PlatformFree(Image);
    GraphDriver = Parsed == DriverStatus::NoSuchMode ? grInvalidMode : grInvalidDriver;
    return;
  }
  // One byte per pixel, holding a palette index: 640x480 takes 307200 bytes.
  auto* Pixels = static_cast<uint8_t*>(
      PlatformAlloc(static_cast<std::size_t>(Mode.Width) * static_cast<std::size_t>(Mode.Height)));
  if (!Pixels) {
    PlatformFree(Image);
    GraphDriver = grNoLoadMem;
    return;
  }
  std::memset(Pixels, 0, static_cast<std::size_t>(Mode.Width) * Mode.Height);
  TakeHostOutOfMemory();  // only what happens while opening counts
  if (!CurrentHost().OpenScreen(Mode.Width, Mode.Height, WindowTitle)) {
    PlatformFree(Pixels);
    PlatformFree(Image);
    // Out of memory is -5 wherever it happens while opening graphics.
    if (TakeHostOutOfMemory()) {
      GraphDriver = grNoLoadMem;
      return;
    }
    HostFailure("the window system refused to open a window");
  }

  Graph.DriverImage = Image;
  Graph.Mode = Mode;
  Graph.Screen = {Pixels, Mode.Width, Mode.Height};
  // Drawing starts in the highest colour, 15 in a 16-colour mode.
  Graph.Color = static_cast<uint8_t>(Mode.Colors - 1);
  Graph.View = {0, 0, Mode.Width - 1, Mode.Height - 1, true};
  Graph.Drawn = {};
  // The whole screen counts as drawn, so the first present covers every pixel, not just those
  // drawn since opening.
  AddDrawn(Graph.Drawn, {0, 0, Mode.Width - 1, Mode.Height - 1});
  Graph.Open = true;
  StartText();
}

// Messages with a file name or an unknown number are formatted into the shared Graph.ErrorText, so
// another such call overwrites them. The rest are string literals.
const char* GraphErrorMsg(int16_t ErrorCode) {
  char* Out = Graph.ErrorText;
  const std::size_t Capacity = sizeof Graph.ErrorText;
  switch (ErrorCode) {
    case grOk: return "No error";
    case grNoInitGraph: return "(BGI) graphics not installed";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound:
      std::snprintf(Out, Capacity, "Device driver file not found (%s)", Graph.DriverFileName);
      return Out;
    case grInvalidDriver:
      std::snprintf(Out, Capacity, "Invalid device driver file (%s)", Graph.DriverFileName);
      return Out;
    case grNoLoadMem: return "Not enough memory to load driver";
    case grNoScanMem: return "Out of memory in scan fill";
    case grNoFloodMem: return "Out of memory in flood fill";
    case grFontNotFound:
      std::snprintf(Out, Capacity, "Font file not found (%s)", FontFileName());
      return Out;
    case grNoFontMem: return "Not enough memory to load font";
    case grInvalidMode: return "Invalid graphics mode for selected driver";
    case grError: return "Graphics error";
    case grIOerror: return "Graphics I/O error";
    case grInvalidFont:
      std::snprintf(Out, Capacity, "Invalid font file (%s)", FontFileName());
      return Out;
    case grInvalidFontNum: return "Invalid font number";
    case grInvalidVersion: return "Invalid version";
    default:
      std::snprintf(Out, Capacity, "Graphics error (%d)", static_cast<int>(ErrorCode));
      return Out;
  }
}

// The largest valid coordinate, so 639 for a width of 640, and 0 while graphics is closed.
int16_t GetMaxX() { return static_cast<int16_t>(Graph.Open ? Graph.Screen.Width - 1 : 0); }
int16_t GetMaxY() { return static_cast<int16_t>(Graph.Open ? Graph.Screen.Height - 1 : 0); }
int16_t GetMaxColor() { return static_cast<int16_t>(Graph.Open ? Graph.Mode.Colors - 1 : 0); }

void CloseGraph() {
  if (!Graph.Open) return;
  CurrentHost().CloseScreen();
  ReleaseAll();
}

void SetColor(uint16_t Color) {
  // Colours past the mode's largest wrap, as a palette index of that many bits would.
  if (Graph.Open) Graph.Color = static_cast<uint8_t>(Color % static_cast<unsigned>(Graph.Mode.Colors));
}

// Coordinates are relative to the viewport corner: with the viewport at (100, 50), a line from (0,
// 0) to (10, 5) runs from (100, 50) to (110, 55). The sums are made in int, so they can't wrap at
// 16 bits.
void Line(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2) {
  if (!Graph.Open) return;
  const Viewport Clip = ClippedView();
  TouchScreen(RasterLine(Graph.Screen, {Clip.X1, Clip.Y1, Clip.X2, Clip.Y2}, Graph.View.X1 + X1,
                         Graph.View.Y1 + Y1, Graph.View.X1 + X2, Graph.View.Y1 + Y2, Graph.Color));
}

void SetViewPort(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, bool Clip) {
  if (!Graph.Open) return;
  // A viewport off the screen or inside out is refused, leaving the current one.
  if (X1 < 0 || Y1 < 0 || X2 >= Graph.Screen.Width || Y2 >= Graph.Screen.Height || X1 > X2 ||
      Y1 > Y2) {
    return;
  }
  Graph.View = {X1, Y1, X2, Y2, Clip};
}

// Fills with index 0 whatever the current colour or Clip flag. SetViewPort admits only rectangles
// inside the screen, so the fill needs no further clipping.
void ClearViewPort() {
  if (!Graph.Open) return;
  const PixelRect View{Graph.View.X1, Graph.View.Y1, Graph.View.X2, Graph.View.Y2};
  RasterFill(Graph.Screen, View, 0);
  TouchScreen(View);
}

// --- for the text code and the console ---------------------------------------

bool GraphicsOpen() { return Graph.Open; }

// The reference outlives a session, but Pixels is null while graphics is closed and is replaced by
// each InitGraph, so don't keep a copy of that pointer.
Framebuffer& ScreenBuffer() { return Graph.Screen; }

void TouchScreen(const PixelRect& R) { AddDrawn(Graph.Drawn, R); }

void PresentScreen() {
  if (!Graph.Open) return;
  CurrentHost().Present(Graph.Screen.Pixels, Graph.Screen.Width, Graph.Screen.Height,
                        Graph.Mode.Palette, Graph.Mode.Colors, Graph.Drawn);
  // Must follow Present, which receives the area; the next present then starts from an empty one.
  Graph.Drawn.Count = 0;
}

TextTarget CurrentTextTarget() {
  const Viewport Clip = ClippedView();
  return {&Graph.Screen, {Clip.X1, Clip.Y1, Clip.X2, Clip.Y2}, Graph.View.X1, Graph.View.Y1,
          Graph.Color};
}

// X and Y are screen pixels, so the viewport neither shifts nor clips the cell. Colours are
// written as given, without SetColor's wrapping.
void DrawConsoleCell(int X, int Y, uint8_t Code, uint8_t Foreground, uint8_t Background) {
  Framebuffer& Fb = Graph.Screen;
  TouchScreen({std::max(X, 0), std::max(Y, 0), std::min(X + 7, Fb.Width - 1), std::min(Y + 7, Fb.Height - 1)});
  for (int Row = 0; Row < 8; ++Row) {
    for (int Column = 0; Column < 8; ++Column) {
      const int PX = X + Column, PY = Y + Row;
      // Drops the part of a cell past an edge: at X = 636 on a 640-pixel screen, only columns 0 to
      // 3 are written.
      if (PX < 0 || PY < 0 || PX >= Fb.Width || PY >= Fb.Height) continue;
      // The top bit of each font row is the leftmost pixel, so column 0 shifts by 7 and column 7
      // by 0.
      const bool On = (BitmapFont8x8[Code][Row] >> (7 - Column)) & 1;
      Fb.Pixels[PY * Fb.Width + PX] = On ? Foreground : Background;
    }
  }
}
