// SPDX-License-Identifier: MIT
#include "platform/graph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/driver_file.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/raster.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace {

// Opens and closes graphics mode, keeps its colour and viewport, and draws into a framebuffer of
// one byte per pixel. InitGraph reads a driver file, takes the size and palette from it, allocates
// the pixels and opens the host's window last; GraphDriver carries back the adapter number or a
// negative code. The drawing calls work on the shared CurrentScreen, do nothing while it is
// closed, and report the area they touched through TouchScreen.
constexpr char WindowTitle[] = "Velmora";
constexpr std::size_t FileNameCapacity = 16;

// What graphics mode keeps beside the screen: the driver file and the names and
// texts its errors report.
struct GraphState {
  uint8_t* DriverImage;
  char DriverFileName[FileNameCapacity];
  char ErrorText[96];
};

GraphState Graph;

struct DriverStem {
  int16_t Driver;
  const char* FileName;
};

// Adapters may share a file, as 3, 4, 5 and 9 share EGAVGA.BGI, so ParseDriverFile is given the
// adapter number as well.
constexpr DriverStem DriverFiles[] = {
    {CGA, "CGA.BGI"},       {MCGA, "CGA.BGI"},      {EGA, "EGAVGA.BGI"},
    {EGA64, "EGAVGA.BGI"},  {EGAMono, "EGAVGA.BGI"}, {IBM8514, "IBM8514.BGI"},
    {HercMono, "HERC.BGI"}, {ATT400, "ATT.BGI"},    {VGA, "EGAVGA.BGI"},
    {PC3270, "PC3270.BGI"},
};

void ReleaseAll() {
  ReleaseFonts();
  GraphScreen& Screen = CurrentScreen();
  PlatformFree(Screen.Buffer.Pixels);
  PlatformFree(Graph.DriverImage);
  // Both pointers are cleared after the free, so that a second ReleaseAll, as when StartGraph
  // follows CloseGraph, does not free the same blocks twice.
  Screen.Buffer = {};
  Graph.DriverImage = nullptr;
  Screen.Open = false;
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
  // Only a missing file leads to the second try; other failures, such as a lack of memory, are
  // reported as they are. With an empty directory the first try already was the name alone.
  if (First != FileStatus::NotFound || Length == 0) return First;
  return ReadDosFile(FileName, DriverFileMaxSize, Data, Size);
}

}  // namespace

void StartGraph() {
  // Frees first, because the assignments below overwrite the pointers to the buffers.
  ReleaseAll();
  Graph = GraphState{};
  CurrentScreen() = GraphScreen{};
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

void InitGraph(int16_t& GraphDriver, int16_t& GraphMode, const char* PathToDriver) {
  if (GraphDriver == DetectDriver) DetectGraph(GraphDriver, GraphMode);
  // Either detection found nothing or the caller passed a negative number; it stays in GraphDriver
  // as the result, and graphics already open stay open.
  if (GraphDriver < 0) return;
  if (GraphicsOpen()) CloseGraph();  // one screen at a time

  const DriverStem* Stem = nullptr;
  for (const DriverStem& Candidate : DriverFiles) {
    if (Candidate.Driver == GraphDriver) Stem = &Candidate;
  }
  if (!Stem) {
    GraphDriver = grInvalidDriver;
    return;
  }
  // Copied before the read, so that GraphErrorMsg can name the file when the read fails.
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
  // GraphDriver still holds the adapter number here; it is overwritten only on failure, so after
  // success the caller gets that number back.
  const DriverStatus Parsed = ParseDriverFile(Image, Size, GraphDriver, GraphMode, Mode);
  if (Parsed != DriverStatus::Ok) {
    PlatformFree(Image);
    GraphDriver = Parsed == DriverStatus::NoSuchMode ? grInvalidMode : grInvalidDriver;
    return;
  }
  auto* Pixels = static_cast<uint8_t*>(
      PlatformAlloc(static_cast<std::size_t>(Mode.Width) * static_cast<std::size_t>(Mode.Height)));
  if (!Pixels) {
    PlatformFree(Image);
    GraphDriver = grNoLoadMem;
    return;
  }
  std::memset(Pixels, 0, static_cast<std::size_t>(Mode.Width) * Mode.Height);
  const ScreenOpening Opening = CurrentHost().OpenScreen(Mode.Width, Mode.Height, WindowTitle);
  if (Opening != ScreenOpening::Opened) {
    // Both blocks are still held only by locals, so they are freed before either way out.
    // HostFailure must not return, since the lines after it would use them.
    PlatformFree(Pixels);
    PlatformFree(Image);
    // Out of memory is -5 wherever it happens while opening graphics.
    if (Opening == ScreenOpening::OutOfMemory) {
      GraphDriver = grNoLoadMem;
      return;
    }
    HostFailure("the window system refused to open a window");
  }

  Graph.DriverImage = Image;
  GraphScreen& Screen = CurrentScreen();
  Screen.Mode = Mode;
  Screen.Buffer = {Pixels, Mode.Width, Mode.Height};
  // Drawing starts in the highest colour, 15 of 16; with 256 colours, 255 still fits the byte.
  Screen.Color = static_cast<uint8_t>(Mode.Colors - 1);
  Screen.View = {0, 0, Mode.Width - 1, Mode.Height - 1, true};
  Screen.Drawn = {};
  // The whole screen counts as drawn, so the first present covers every pixel.
  AddDrawn(Screen.Drawn, {0, 0, Mode.Width - 1, Mode.Height - 1});
  Screen.Open = true;
  StartText();
}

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

// Coordinates start at 0, so a width of 640 gives 639; a closed screen gives 0.
int16_t GetMaxX() {
  const GraphScreen& Screen = CurrentScreen();
  return static_cast<int16_t>(Screen.Open ? Screen.Buffer.Width - 1 : 0);
}
int16_t GetMaxY() {
  const GraphScreen& Screen = CurrentScreen();
  return static_cast<int16_t>(Screen.Open ? Screen.Buffer.Height - 1 : 0);
}
int16_t GetMaxColor() {
  const GraphScreen& Screen = CurrentScreen();
  return static_cast<int16_t>(Screen.Open ? Screen.Mode.Colors - 1 : 0);
}

void CloseGraph() {
  // A host may rely on CloseScreen coming only while its screen is open, so a repeated call stops
  // here.
  if (!GraphicsOpen()) return;
  CurrentHost().CloseScreen();
  ReleaseAll();
}

// With 16 colours, 15 stays 15 and 17 becomes 1.
void SetColor(uint16_t Color) {
  GraphScreen& Screen = CurrentScreen();
  // Colours past the mode's largest wrap, as a palette index of that many bits would.
  if (Screen.Open) Screen.Color = static_cast<uint8_t>(Color % static_cast<unsigned>(Screen.Mode.Colors));
}

void Line(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2) {
  GraphScreen& Screen = CurrentScreen();
  if (!Screen.Open) return;
  // The end points are relative to the viewport, while the clip rectangle is in screen pixels:
  // with View.X1 at 100, an X1 of 5 draws at 105. The sums are made in int, so they do not
  // overflow 16 bits.
  const Viewport Clip = ClippedView();
  TouchScreen(RasterLine(Screen.Buffer, {Clip.X1, Clip.Y1, Clip.X2, Clip.Y2}, Screen.View.X1 + X1,
                         Screen.View.Y1 + Y1, Screen.View.X1 + X2, Screen.View.Y1 + Y2, Screen.Color));
}

void SetViewPort(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, bool Clip) {
  GraphScreen& Screen = CurrentScreen();
  if (!Screen.Open) return;
  // A viewport off the screen or inside out is refused, leaving the current one.
  if (X1 < 0 || Y1 < 0 || X2 >= Screen.Buffer.Width || Y2 >= Screen.Buffer.Height || X1 > X2 ||
      Y1 > Y2) {
    return;
  }
  // The corners are inclusive screen pixels, not relative to the old viewport: on a screen 640
  // wide, X2 may be 639 but not 640.
  Screen.View = {X1, Y1, X2, Y2, Clip};
}

void ClearViewPort() {
  GraphScreen& Screen = CurrentScreen();
  if (!Screen.Open) return;
  const PixelRect View{Screen.View.X1, Screen.View.Y1, Screen.View.X2, Screen.View.Y2};
  // Fills with colour 0, whatever SetColor chose, and whether or not the viewport clips.
  RasterFill(Screen.Buffer, View, 0);
  TouchScreen(View);
}
