// SPDX-License-Identifier: MIT
// Micro-benchmarks of a frame's pieces on an open 640x480 screen, with no window
// and no pause: the star, the value panel in both fonts, the whole frame's work,
// and the present step (palette conversion, and SDL's present when there is a display).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "count_allocations.h"
#include "draw/panel.h"
#include "draw/star.h"
#include "model/state.h"
#include "platform/crt.h"
#include "platform/dos_path.h"
#include "platform/graph.h"
#include "platform/pixel_layout.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "program/commands.h"
#include "program/frame_loop.h"
#include "program/startup.h"
#include "support/stub_host.h"

#ifdef VELMORA_BENCH_SDL
#include <SDL.h>

#include "hosts/sdl/host_sdl.h"
#endif

namespace {

namespace fs = std::filesystem;

// What the screen last presented, for the present benchmarks.
struct Shown {
  const uint8_t* Pixels = nullptr;
  int Width = 0, Height = 0;
  const Rgb* Palette = nullptr;
  int Colors = 0;
  DrawnArea Drawn;
} LastShown;

uint64_t VirtualNow = 0;

// A host with a display, no window and no waiting.
const HostInterface BenchHost = StubHost{
    .Name = "bench",
    .Present =
        [](const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors, const DrawnArea& Drawn) {
          LastShown = {Pixels, Width, Height, Palette, Colors, Drawn};
        },
    .TicksUs = [] { return VirtualNow; },
    .SleepUs = [](uint32_t Microseconds) { VirtualNow += Microseconds; },
    .Exit =
        [](int Code) {
          std::fprintf(stderr, "the program ended with %d during a benchmark\n", Code);
          std::_Exit(Code);
        }};

enum class Font { Triplex, Bitmap };

// A data drive like the real one but without the font file, made once.
const char* DriveWithoutFont() {
  static const std::string Drive = [] {
    const fs::path Folder = fs::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));
    fs::create_directories(Folder / "Graph");
    fs::copy_file(fs::path(VELMORA_DATA_DIR) / "Graph" / "EGAVGA.BGI", Folder / "Graph" / "EGAVGA.BGI",
                  fs::copy_options::overwrite_existing);
    return Folder.string();
  }();
  return Drive.c_str();
}

struct RemoveDriveAtExit {
  ~RemoveDriveAtExit() {
    std::error_code Ignored;
    fs::remove_all(fs::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid())), Ignored);
  }
} RemoveDrive;

// The program's start-up up to its first frame, on the bench host; false (with the
// reason given to St) when the screen or the wanted font could not be had.
bool OpenScreen(benchmark::State& St, Font Wanted) {
  SetDataDrive(Wanted == Font::Triplex ? VELMORA_DATA_DIR : DriveWithoutFont());
  UseHost(BenchHost);
  State = AnimationState{};
  StartProgram();  // a failure ends the process with its line and code
  const bool IsTriplex = State.LineHeight != 8;  // the built-in font's cells are 8 high
  if (IsTriplex != (Wanted == Font::Triplex)) {
    St.SkipWithError(IsTriplex ? "the triplex font was found on the drive without it"
                               : "the triplex font did not load");
    return false;
  }
  St.SetLabel(IsTriplex ? "triplex" : "bitmap");
  return true;
}

// A picture of a running frame: the panel and the star, as a pause shows it.
void DrawOneFrame() {
  DrawFrame();
  PresentScreen();
}

void BM_DrawStar(benchmark::State& St) {
  if (!OpenScreen(St, Font::Triplex)) return;
  for (auto _ : St) {
    NoteDrawingAt(DrawStar(State.MaxColor));
    NoteDrawingAt(DrawStar(0));
  }
}
BENCHMARK(BM_DrawStar)->Name("DrawStar (draw + erase)");

// The drawing itself: the frames skip it while the values stay.
void BM_RefreshValuePanel(benchmark::State& St, Font Which) {
  if (!OpenScreen(St, Which)) return;
  for (auto _ : St) {
    ForgetPanel();
    RefreshValuePanel();
  }
}
BENCHMARK_CAPTURE(BM_RefreshValuePanel, triplex, Font::Triplex)->Name("RefreshValuePanel/triplex");
BENCHMARK_CAPTURE(BM_RefreshValuePanel, bitmap, Font::Bitmap)->Name("RefreshValuePanel/bitmap");

// The frame loop's body without its pause: refresh, key check, motion, star twice.
void BM_Frame(benchmark::State& St, bool Moving) {
  if (!OpenScreen(St, Font::Triplex)) return;
  if (Moving) {
    State.Spin = SpinChange;
    State.DX = DriftChange;
    State.DY = -DriftChange;
  }
  const long AllocationsBefore = AllocationCount();
  for (auto _ : St) {
    DrawFrame();
    EraseFrame();
  }
  St.counters["allocs/frame"] = benchmark::Counter(
      static_cast<double>(AllocationCount() - AllocationsBefore) / static_cast<double>(St.iterations()));
}
BENCHMARK_CAPTURE(BM_Frame, still, false)->Name("Frame work/still");
BENCHMARK_CAPTURE(BM_Frame, moving, true)->Name("Frame work/moving");

// Indexed framebuffer to 32-bit pixels through the palette, as the window backend does it.
void BM_PaletteConvert(benchmark::State& St) {
  if (!OpenScreen(St, Font::Triplex)) return;
  DrawOneFrame();
  const std::size_t Count = static_cast<std::size_t>(LastShown.Width) * LastShown.Height;
  std::vector<uint32_t> Argb(Count);
  for (auto _ : St) {
    uint32_t Colors[256];
    PackPalette(LastShown.Palette, LastShown.Colors, PixelLayout{16, 8, 0, 0xFF000000u}, Colors);
    for (std::size_t I = 0; I < Count; ++I) Argb[I] = Colors[LastShown.Pixels[I]];
    benchmark::DoNotOptimize(Argb.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaletteConvert)->Name("Present/palette conversion");

#ifdef VELMORA_BENCH_SDL
// The backend's whole present (conversion, texture upload, copy, present) on a real
// display; skipped without one.
void BM_SdlPresent(benchmark::State& St) {
  if (!OpenScreen(St, Font::Triplex)) return;
  DrawOneFrame();
  static bool Opened = false;
  if (!Opened) {
    if (!SdlHost.Detect() ||
        SdlHost.OpenScreen(LastShown.Width, LastShown.Height, "Velmora bench") != ScreenOpening::Opened) {
      St.SkipWithError("no display (set DISPLAY)");
      return;
    }
    Opened = true;
  }
  SDL_RendererInfo Info{};
  SDL_Window* Window = SDL_GetWindowFromID(1);
  if (SDL_Renderer* R = Window ? SDL_GetRenderer(Window) : nullptr; R) SDL_GetRendererInfo(R, &Info);
  St.SetLabel(Info.name ? Info.name : "window surface");
  for (auto _ : St) {
    SdlHost.Present(LastShown.Pixels, LastShown.Width, LastShown.Height, LastShown.Palette, LastShown.Colors,
                    LastShown.Drawn);
  }
}
BENCHMARK(BM_SdlPresent)->Name("Present/SDL window")->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
