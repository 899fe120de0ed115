// SPDX-License-Identifier: MIT
// SDL2 backend: a real window on X11 or Wayland.
//  [X] Detect: X11 when DISPLAY is set, Wayland without it (or when SDL_VIDEODRIVER
//      names it), probed in a child; the driver the user named through SDL_VIDEODRIVER,
//      except those that show nothing to a person (dummy, evdev, offscreen)
//  [X] Screen: resizable window, whole-factor scaling, nearest neighbour, letterboxed,
//      high-density displays, Alt+Enter toggles fullscreen (taken here, never a key);
//      on a desktop smaller than the picture, the window fits it and the picture is
//      scaled down
//  [X] Out of memory while opening the screen reported as such
//  [X] Keyboard: scancodes to physical keys, text input for characters, Ctrl+Pause as break
//  [X] Mouse pointer hidden while it rests over the window
//  [X] Game controllers: SDL's game controller API, plugged in before or while running,
//      buttons and left stick through the shared pads (platform/pad.h)
//  [X] Clock: monotonic microseconds; a pause ends within microseconds after its
//      deadline, never before (its last sleep aims early by the recent wake-up
//      latency and waits out the rest), and wakes early on input
//  [X] Console: the controlling terminal
//  [X] Display loss on X11 ends the run with one line instead of Xlib's exit, also
//      during SDL's set-up; a window destroyed by another client counts as closed
//  [X] Display loss on Wayland ends the run with one line, also inside SDL's set-up

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "hosts/sdl/host_sdl.h"
#include "hosts/sdl/host_sdl_internal.h"

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/pad.h"
#include "platform/runtime.h"

namespace {

// More controllers than this are left alone until one of the open ones goes.
constexpr int MaxControllers = 4;
static_assert(MaxControllers <= PadSourceCount);

struct ControllerSlot {
  SDL_GameController* Handle;  // null: the slot is free
  SDL_JoystickID Id;
  PadReading Reading;
};

struct SdlState {
  bool VideoReady;
  bool Wayland;
  bool OutOfMemory;  // Detect found a display but had no memory to set it up
  bool ControllersTried;  // started in the first pause after a frame is shown
  bool ControllersReady;
  ControllerSlot Controllers[MaxControllers];
  PadGroup Pads;  // a source per controller slot
  SDL_Window* Window;
  bool UseSurface;  // the window's own surface, else the renderer; chosen at OpenScreen
  int Width, Height;
  uint8_t* Shown;  // the indexed frame the window shows, to find what changed
  uint32_t ShownColors[256];
  bool ShownValid;
  bool RepaintPending;  // the window was exposed or resized: repainted whole
  // Surface path: the surface's channel layout, and its size at the last repaint.
  PixelLayout Layout;
  int SurfaceW, SurfaceH;
  // Renderer path.
  SDL_Renderer* Renderer;
  SDL_Texture* Texture;
  // The software renderer draws into the window's own surface, which keeps what a
  // present does not touch; other renderers' back buffers are lost on every present.
  bool KeepsPicture;
  int OutputW, OutputH;  // the renderer's output size at the last whole redraw
  bool CursorShown;
  uint64_t CursorMovedAt;
  uint64_t WakeLateUs;  // how late the recent exact sleeps woke, smoothed
};

// The texture's ARGB8888.
constexpr PixelLayout TextureLayout{16, 8, 0, 0xFF000000u};

SdlState Sdl;

struct ScancodeRow {
  SDL_Scancode Scancode;
  PhysicalKey Key;
};

// Letters and digits are contiguous in both; the rest is listed.
constexpr ScancodeRow ScancodeTable[] = {
    {SDL_SCANCODE_MINUS, PhysicalKey::Minus},
    {SDL_SCANCODE_EQUALS, PhysicalKey::Equal},
    {SDL_SCANCODE_ESCAPE, PhysicalKey::Escape},
    {SDL_SCANCODE_RETURN, PhysicalKey::Enter},
    {SDL_SCANCODE_BACKSPACE, PhysicalKey::Backspace},
    {SDL_SCANCODE_TAB, PhysicalKey::Tab},
    {SDL_SCANCODE_SPACE, PhysicalKey::Space},
    {SDL_SCANCODE_F1, PhysicalKey::F1},
    {SDL_SCANCODE_F2, PhysicalKey::F2},
    {SDL_SCANCODE_F3, PhysicalKey::F3},
    {SDL_SCANCODE_F4, PhysicalKey::F4},
    {SDL_SCANCODE_F5, PhysicalKey::F5},
    {SDL_SCANCODE_F6, PhysicalKey::F6},
    {SDL_SCANCODE_F7, PhysicalKey::F7},
    {SDL_SCANCODE_F8, PhysicalKey::F8},
    {SDL_SCANCODE_F9, PhysicalKey::F9},
    {SDL_SCANCODE_F10, PhysicalKey::F10},
    {SDL_SCANCODE_F11, PhysicalKey::F11},
    {SDL_SCANCODE_F12, PhysicalKey::F12},
    {SDL_SCANCODE_INSERT, PhysicalKey::Insert},
    {SDL_SCANCODE_DELETE, PhysicalKey::Delete},
    {SDL_SCANCODE_HOME, PhysicalKey::Home},
    {SDL_SCANCODE_END, PhysicalKey::End},
    {SDL_SCANCODE_PAGEUP, PhysicalKey::PageUp},
    {SDL_SCANCODE_PAGEDOWN, PhysicalKey::PageDown},
    {SDL_SCANCODE_UP, PhysicalKey::ArrowUp},
    {SDL_SCANCODE_DOWN, PhysicalKey::ArrowDown},
    {SDL_SCANCODE_LEFT, PhysicalKey::ArrowLeft},
    {SDL_SCANCODE_RIGHT, PhysicalKey::ArrowRight},
    {SDL_SCANCODE_KP_PLUS, PhysicalKey::NumpadAdd},
    {SDL_SCANCODE_KP_MINUS, PhysicalKey::NumpadSubtract},
    {SDL_SCANCODE_KP_ENTER, PhysicalKey::NumpadEnter},
    {SDL_SCANCODE_KP_0, PhysicalKey::Numpad0},
    {SDL_SCANCODE_KP_1, PhysicalKey::Numpad1},
    {SDL_SCANCODE_KP_2, PhysicalKey::Numpad2},
    {SDL_SCANCODE_KP_3, PhysicalKey::Numpad3},
    {SDL_SCANCODE_KP_4, PhysicalKey::Numpad4},
    {SDL_SCANCODE_KP_5, PhysicalKey::Numpad5},
    {SDL_SCANCODE_KP_6, PhysicalKey::Numpad6},
    {SDL_SCANCODE_KP_7, PhysicalKey::Numpad7},
    {SDL_SCANCODE_KP_8, PhysicalKey::Numpad8},
    {SDL_SCANCODE_KP_9, PhysicalKey::Numpad9},
    {SDL_SCANCODE_KP_PERIOD, PhysicalKey::NumpadDecimal},
    {SDL_SCANCODE_PRINTSCREEN, PhysicalKey::PrintScreen},
    {SDL_SCANCODE_PAUSE, PhysicalKey::Pause},
};

PhysicalKey KeyOf(SDL_Scancode Code) {
  if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z) {
    return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::KeyA) + (Code - SDL_SCANCODE_A));
  }
  if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_9) {
    return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::Digit1) + (Code - SDL_SCANCODE_1));
  }
  if (Code == SDL_SCANCODE_0) return PhysicalKey::Digit0;
  for (const ScancodeRow& Row : ScancodeTable) {
    if (Row.Scancode == Code) return Row.Key;
  }
  return PhysicalKey::None;
}

uint8_t ModifiersOf(uint16_t Mod) {
  uint8_t Out = 0;
  if (Mod & KMOD_SHIFT) Out |= ModShift;
  if (Mod & KMOD_CTRL) Out |= ModCtrl;
  if (Mod & KMOD_ALT) Out |= ModAlt;
  if (Mod & KMOD_NUM) Out |= ModNumLock;
  return Out;
}

// Standard error while Quietly has silenced it, to put back before a failure line.
int SavedStderr = -1;

void RestoreStderr() {
  if (SavedStderr >= 0) dup2(SavedStderr, STDERR_FILENO);
}

// Some client libraries complain on stderr while being probed for a session that
// is not there; the person's terminal must not see that.
template <typename Probe>
bool Quietly(Probe&& Run) {
  fflush(stderr);
  SavedStderr = dup(STDERR_FILENO);
  const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (SavedStderr >= 0 && Null >= 0) dup2(Null, STDERR_FILENO);
  const bool Result = Run();
  fflush(stderr);
  if (SavedStderr >= 0) {
    dup2(SavedStderr, STDERR_FILENO);
    close(SavedStderr);
    SavedStderr = -1;
  }
  if (Null >= 0) close(Null);
  return Result;
}

// What the X11 path needs in all, in address space.
constexpr std::size_t NeededBytes = std::size_t{16} << 20;

// Whether the call that just failed failed for want of memory: SDL or the C library
// said so, or the address space left is less than a window needs.
bool FailedForMemory(int Errno) {
  if (Errno == ENOMEM || std::strstr(SDL_GetError(), "Out of memory")) return true;
  void* Probe = mmap(nullptr, NeededBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (Probe == MAP_FAILED) return true;
  munmap(Probe, NeededBytes);
  return false;
}

bool TryDriver(const char* Driver) {
  errno = 0;
  if (SDL_VideoInit(Driver) != 0) {
    Sdl.OutOfMemory = FailedForMemory(errno);
    return false;
  }
  if (SDL_GetNumVideoDisplays() < 1) {
    SDL_VideoQuit();
    return false;
  }
  return true;
}

// Wayland's client library and SDL's driver for it do not survive every compositor:
// a probe in a child first, then the real set-up under a crash guard and with the
// connection watched.
bool TryWayland() {
  switch (ProbeWayland()) {
    case WaylandProbe::Absent: return false;
    case WaylandProbe::Broken: SdlFailure("the Wayland compositor could not be used");
    case WaylandProbe::Works: break;
  }
  NoteOpenDescriptors();
  GuardWaylandCrashes(true);
  const bool Works = TryDriver("wayland");
  GuardWaylandCrashes(false);
  if (!Works) return false;
  Sdl.Wayland = true;
  WatchWaylandConnection();
  return true;
}

// SDL's drivers that show nothing to a person: with them the program would run
// unseen until a signal ends it.
bool ShowsNothing(const char* Driver) {
  for (const char* Invisible : {"dummy", "evdev", "offscreen"}) {
    if (strcasecmp(Driver, Invisible) == 0) return true;
  }
  return false;
}

bool TryNamedDriver(const char* Driver) {
  if (ShowsNothing(Driver)) return false;
  if (strcasecmp(Driver, "wayland") == 0) return TryWayland();
  return TryDriver(Driver);
}

// SDL_VIDEODRIVER may list several drivers, separated by commas: the first that works.
bool TryChosenDrivers(const char* Chosen) {
  char List[128];
  std::snprintf(List, sizeof List, "%s", Chosen);
  char* Rest = List;
  while (char* Name = strsep(&Rest, ",")) {
    if (*Name && TryNamedDriver(Name)) return true;
  }
  return false;
}

bool Detect() {
  // Before the first connection, so a connection lost during SDL's set-up is
  // reported too.
  InstallX11Handlers();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A 640x480 frame ten times a second needs no GPU: the software renderer puts it
  // on the window through shared memory, without loading a GL driver (tens of MB,
  // and a long start). The environment's SDL_RENDER_DRIVER still wins.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  errno = 0;
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    Sdl.OutOfMemory = FailedForMemory(errno);
    return Sdl.OutOfMemory;
  }
  Sdl.VideoReady = Quietly([] {
    if (const char* Chosen = std::getenv("SDL_VIDEODRIVER"); Chosen && *Chosen) return TryChosenDrivers(Chosen);
    // Every Wayland desktop runs an X server for X clients, and the X11 path needs
    // a sixth of the memory (no EGL, no GL driver) and starts twice as fast: X11
    // whenever there is an X display, Wayland only without one.
    const char* Display = std::getenv("DISPLAY");
    const char* Wayland = std::getenv("WAYLAND_DISPLAY");
    if (Display && *Display && TryDriver("x11")) return true;
    return Wayland && *Wayland && TryWayland();
  });
  // A display that was there but could not be set up for want of memory is still a
  // display: opening the screen then reports the shortage.
  return Sdl.VideoReady || Sdl.OutOfMemory;
}

// In window units, which on high-density displays of some window systems are larger
// than pixels; the renderer then scales by the same whole factor in pixels.
int ScaleToFit(int Width, int Height) {
  SDL_Rect Usable{};
  if (SDL_GetDisplayUsableBounds(0, &Usable) != 0) return 1;
  return std::max(1, std::min(Usable.w / Width, Usable.h / Height));
}

void Redraw();

bool OpenWindow(int Width, int Height, const char* Title);
void FitPicture();

// The path is chosen once, when the window opens: its own surface when SDL gives one
// whose pixels are 32 bits with 8 bits a channel (X11 does, through shared memory),
// else the renderer (Wayland: SDL2 has no window surface there without acceleration).
bool OpenSurface() {
  SDL_Surface* Surface = SDL_GetWindowSurface(Sdl.Window);
  if (!Surface) return false;
  const SDL_PixelFormat& Format = *Surface->format;
  if (Format.BytesPerPixel != 4 || Format.Rloss || Format.Gloss || Format.Bloss) return false;
  Sdl.Layout = PixelLayout{Format.Rshift, Format.Gshift, Format.Bshift, Format.Amask};
  return true;
}

bool OpenRenderer() {
  Sdl.Renderer = SDL_CreateRenderer(Sdl.Window, -1, 0);
  if (!Sdl.Renderer) return false;
  SDL_RenderSetLogicalSize(Sdl.Renderer, Sdl.Width, Sdl.Height);
  FitPicture();
  SDL_RendererInfo Info{};
  Sdl.KeepsPicture = SDL_GetRendererInfo(Sdl.Renderer, &Info) == 0 && Info.name &&
                     SDL_strcmp(Info.name, "software") == 0;
  // The renderers' own 32-bit format, so updating the texture is a plain copy.
  Sdl.Texture = SDL_CreateTexture(Sdl.Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  Sdl.Width, Sdl.Height);
  if (!Sdl.Texture) return false;
  void* Out = nullptr;
  int Pitch = 0;
  if (SDL_LockTexture(Sdl.Texture, nullptr, &Out, &Pitch) != 0) return false;
  std::memset(Out, 0, static_cast<std::size_t>(Pitch) * Sdl.Height);
  SDL_UnlockTexture(Sdl.Texture);
  return true;
}

bool OpenScreen(int Width, int Height, const char* Title) {
  assert((Sdl.VideoReady || Sdl.OutOfMemory) && "OpenScreen needs a display that Detect found");
  if (Sdl.VideoReady) {
    errno = 0;
    if (Sdl.Wayland) GuardWaylandCrashes(true);
    const bool Opened = OpenWindow(Width, Height, Title);
    if (Sdl.Wayland) GuardWaylandCrashes(false);
    if (Opened) return true;
    Sdl.OutOfMemory = FailedForMemory(errno);
  }
  if (Sdl.OutOfMemory) ReportHostOutOfMemory();
  return false;
}

// Where the window goes and how large it is: the largest whole factor of the
// picture that fits the usable desktop; on a desktop smaller than the picture, the
// whole usable area, the picture scaled down into it.
struct WindowPlace {
  int X, Y, W, H;
  bool ScaledDown;
};

WindowPlace PlaceWindow(int Width, int Height) {
  SDL_Rect Usable{};
  if (SDL_GetDisplayUsableBounds(0, &Usable) != 0 || Usable.w <= 0 || Usable.h <= 0) {
    return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, Height, false};
  }
  if (Usable.w < Width || Usable.h < Height) return {Usable.x, Usable.y, Usable.w, Usable.h, true};
  const int Scale = ScaleToFit(Width, Height);
  return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width * Scale, Height * Scale, false};
}

// Whole factors keep pixels crisp, but a factor of 1 does not fit a window smaller
// than the picture: then any factor below 1, keeping the shape.
void FitPicture() {
  int W = 0, H = 0;
  SDL_GetRendererOutputSize(Sdl.Renderer, &W, &H);
  const bool Smaller = W < Sdl.Width || H < Sdl.Height;
  SDL_RenderSetIntegerScale(Sdl.Renderer, Smaller ? SDL_FALSE : SDL_TRUE);
}

bool OpenWindow(int Width, int Height, const char* Title) {
  const WindowPlace Place = PlaceWindow(Width, Height);
  Sdl.Window = SDL_CreateWindow(Title, Place.X, Place.Y, Place.W, Place.H,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!Sdl.Window) return false;
  // On X11 the server keeps the window black until the first frame, which then
  // paints the whole surface once.
  const bool ServerPaintsBlack = !Sdl.Wayland && WatchX11Window(Sdl.Window);
  Sdl.Width = Width;
  Sdl.Height = Height;
  Sdl.Shown = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(Width) * Height, 1));
  if (!Sdl.Shown) return false;
  Sdl.UseSurface = OpenSurface();
  if (!Sdl.UseSurface && !OpenRenderer()) return false;
  SDL_StartTextInput();
  Sdl.CursorShown = true;
  Sdl.CursorMovedAt = SDL_GetTicks64();
  if (!Sdl.UseSurface || !ServerPaintsBlack) Redraw();  // black until the first frame is shown
  return true;
}

// --- The window's surface: our own scaling, of what changed only ---

// Converts the frame rectangle Part of Pixels through Colors into the surface, each
// pixel a Scale x Scale block, cut to the surface; where it landed, or an empty rect.
SDL_Rect ScaleInto(SDL_Surface* Surface, const Placement& At, const uint8_t* Pixels, const uint32_t* Colors,
                   const SDL_Rect& Part) {
  const int S = At.Scale;
  const int X0 = std::max(0, At.Left + Part.x * S), X1 = std::min(Surface->w, At.Left + (Part.x + Part.w) * S);
  const int Y0 = std::max(0, At.Top + Part.y * S), Y1 = std::min(Surface->h, At.Top + (Part.y + Part.h) * S);
  if (X0 >= X1 || Y0 >= Y1) return {0, 0, 0, 0};
  auto* Base = static_cast<uint8_t*>(Surface->pixels);
  const std::size_t Bytes = static_cast<std::size_t>(X1 - X0) * 4;
  for (int Y = Y0; Y < Y1;) {
    const int Row = (Y - At.Top) / S;
    const int Repeat = std::min(Y1, At.Top + (Row + 1) * S) - Y;  // this frame row's surface rows
    const uint8_t* In = Pixels + static_cast<std::size_t>(Row) * Sdl.Width;
    auto* Out = reinterpret_cast<uint32_t*>(Base + static_cast<std::size_t>(Y) * Surface->pitch);
    if (S == 1) {
      for (int X = X0; X < X1; ++X) Out[X] = Colors[In[X - At.Left]];
    } else {
      int Column = (X0 - At.Left) / S, Left = S - (X0 - At.Left) % S;
      for (int X = X0; X < X1; ++Column, Left = S) {
        const uint32_t Colour = Colors[In[Column]];
        for (const int End = std::min(X1, X + Left); X < End; ++X) Out[X] = Colour;
      }
    }
    for (int I = 1; I < Repeat; ++I) {
      std::memcpy(Base + static_cast<std::size_t>(Y + I) * Surface->pitch + static_cast<std::size_t>(X0) * 4,
                  Out + X0, Bytes);
    }
    Y += Repeat;
  }
  return {X0, Y0, X1 - X0, Y1 - Y0};
}

bool SmallerThanPicture(const SDL_Surface* Surface) { return Surface->w < Sdl.Width || Surface->h < Sdl.Height; }

// A window smaller than the picture (a small desktop) shows all of it scaled down,
// keeping its shape: nearest neighbour by any factor below 1, the whole picture
// each time (rare, and never large).
void ScaleDownInto(SDL_Surface* Surface, const uint8_t* Pixels, const uint32_t* Colors) {
  const long W = Sdl.Width, H = Sdl.Height;
  const long FitW = std::min<long>(Surface->w, Surface->h * W / H), FitH = std::min<long>(Surface->h, Surface->w * H / W);
  const long Left = (Surface->w - FitW) / 2, Top = (Surface->h - FitH) / 2;
  auto* Base = static_cast<uint8_t*>(Surface->pixels);
  for (long Y = 0; Y < FitH; ++Y) {
    const uint8_t* In = Pixels + (Y * H / FitH) * W;
    auto* Out = reinterpret_cast<uint32_t*>(Base + static_cast<std::size_t>(Top + Y) * Surface->pitch) + Left;
    for (long X = 0; X < FitW; ++X) Out[X] = Colors[In[X * W / FitW]];
  }
}

// The whole surface from the frame the window shows: bars and picture.
void RepaintSurface() {
  SDL_Surface* Surface = SDL_GetWindowSurface(Sdl.Window);
  if (!Surface || (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) != 0)) return;
  SDL_FillRect(Surface, nullptr, SDL_MapRGB(Surface->format, 0, 0, 0));
  if (SmallerThanPicture(Surface)) {
    ScaleDownInto(Surface, Sdl.Shown, Sdl.ShownColors);
  } else {
    ScaleInto(Surface, FitWhole(Surface->w, Surface->h, Sdl.Width, Sdl.Height), Sdl.Shown, Sdl.ShownColors, {0, 0, Sdl.Width, Sdl.Height});
  }
  if (SDL_MUSTLOCK(Surface)) SDL_UnlockSurface(Surface);
  SDL_UpdateWindowSurface(Sdl.Window);
  Sdl.SurfaceW = Surface->w;
  Sdl.SurfaceH = Surface->h;
}

// The changed pixels of a frame as rectangles. A moving star changes a few thousand
// pixels along ten thin lines; at 4x every frame pixel is 16 in the window, so a
// rectangle around whole lines would convert hundreds of thousands of pixels. Runs of
// changed pixels are joined, across a row and down the rows, only while the pixels
// they add cost less than another rectangle does in SDL and the X server.
constexpr int MaxRects = 1024;
constexpr int RectCostPx = 256;  // window pixels worth one more rectangle

struct ChangedRects {
  SDL_Rect Rects[MaxRects];
  int Count = 0;
  int Open[MaxRects];  // rectangles that reached the previous row, which may grow down
  int OpenCount = 0;
  int NextOpen[MaxRects];
  int NextOpenCount = 0;
  int BudgetPx = 0;  // frame pixels worth one more rectangle at this scale

  explicit ChangedRects(int Scale) : BudgetPx(std::max(1, RectCostPx / (Scale * Scale))) {}

  void Add(int Y, int First, int Last) {
    const int Length = Last - First + 1;
    int Best = -1;
    long BestWaste = 0;
    for (int I = 0; I < OpenCount; ++I) {
      const SDL_Rect& R = Rects[Open[I]];
      const int L = std::min(R.x, First), Right = std::max(R.x + R.w - 1, Last);
      const long Area = static_cast<long>(Right - L + 1) * (Y - R.y + 1);
      const long Waste = Area - static_cast<long>(R.w) * R.h - Length;
      if (Best < 0 || Waste < BestWaste) Best = Open[I], BestWaste = Waste;
    }
    if (Best >= 0 && (BestWaste <= BudgetPx || Count == MaxRects)) {
      SDL_Rect& R = Rects[Best];
      const int L = std::min(R.x, First), Right = std::max(R.x + R.w - 1, Last);
      R = {L, R.y, Right - L + 1, Y - R.y + 1};
      KeepOpen(Best);
    } else if (Count < MaxRects) {
      Rects[Count] = {First, Y, Length, 1};
      KeepOpen(Count++);
    } else {
      // Full and nothing open: the last rectangle takes it, however large.
      SDL_Rect& R = Rects[Count - 1];
      const int L = std::min(R.x, First), Right = std::max(R.x + R.w - 1, Last);
      const int Top = std::min(R.y, Y), Bottom = std::max(R.y + R.h - 1, Y);
      R = {L, Top, Right - L + 1, Bottom - Top + 1};
    }
  }
  void KeepOpen(int Index) {
    for (int I = 0; I < NextOpenCount; ++I) {
      if (NextOpen[I] == Index) return;
    }
    NextOpen[NextOpenCount++] = Index;
  }
  void EndRow() {
    std::memcpy(Open, NextOpen, sizeof(int) * static_cast<std::size_t>(NextOpenCount));
    OpenCount = NextOpenCount;
    NextOpenCount = 0;
  }
};

bool SameWord(const uint8_t* A, const uint8_t* B) {
  uint64_t P, Q;
  std::memcpy(&P, A, 8);
  std::memcpy(&Q, B, 8);
  return P == Q;
}

// Calls Visit(X) for each column where In differs from Was, left to right; eight
// equal pixels are passed over at a time. Visit may bring Was[X] up to date.
template <typename Visitor>
void ForEachChange(const uint8_t* In, const uint8_t* Was, int Width, Visitor&& Visit) {
  for (int X = 0; X < Width;) {
    if (X + 8 <= Width && SameWord(In + X, Was + X)) {
      X += 8;
      continue;
    }
    for (const int End = std::min(X + 8, Width); X < End; ++X) {
      if (In[X] != Was[X]) Visit(X);
    }
  }
}

// Finds the runs of pixels in In that differ from Was (gaps of up to JoinGap
// unchanged pixels do not end a run), hands them to Changes and brings Was up to date.
void FindChangedRuns(const uint8_t* In, uint8_t* Was, int Y, int JoinGap, ChangedRects& Changes) {
  const int Width = Sdl.Width;
  int First = -1, Last = -1;
  ForEachChange(In, Was, Width, [&](int X) {
    if (First >= 0 && X - Last - 1 > JoinGap) {
      Changes.Add(Y, First, Last);
      First = -1;
    }
    if (First < 0) First = X;
    Last = X;
  });
  if (First >= 0) Changes.Add(Y, First, Last);
  std::memcpy(Was, In, static_cast<std::size_t>(Width));
}

void PresentToSurface(const uint8_t* Pixels, const uint32_t (&Colors)[256]) {
  SDL_Surface* Surface = SDL_GetWindowSurface(Sdl.Window);
  if (!Surface) return;
  const bool Everything = !Sdl.ShownValid || SmallerThanPicture(Surface) || Surface->w != Sdl.SurfaceW ||
                          Surface->h != Sdl.SurfaceH ||
                          std::memcmp(Sdl.ShownColors, Colors, sizeof Sdl.ShownColors) != 0;
  if (Everything) {
    std::memcpy(Sdl.Shown, Pixels, static_cast<std::size_t>(Sdl.Width) * Sdl.Height);
    std::memcpy(Sdl.ShownColors, Colors, sizeof Sdl.ShownColors);
    Sdl.ShownValid = true;
    RepaintSurface();
    return;
  }
  const Placement At = FitWhole(Surface->w, Surface->h, Sdl.Width, Sdl.Height);
  ChangedRects Changes(At.Scale);
  const int JoinGap = Changes.BudgetPx;  // a gap in a row adds one frame pixel a column
  const std::size_t Row = static_cast<std::size_t>(Sdl.Width);
  for (int Y = 0; Y < Sdl.Height; ++Y) {
    const uint8_t* In = Pixels + Y * Row;
    uint8_t* Was = Sdl.Shown + Y * Row;
    // A frame like the last one (a still star) costs this comparison and nothing else.
    if (std::memcmp(In, Was, Row) != 0) FindChangedRuns(In, Was, Y, JoinGap, Changes);
    Changes.EndRow();
  }
  if (Changes.Count == 0) return;
  if (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) != 0) return;
  SDL_Rect Shown[MaxRects];
  int ShownCount = 0;
  for (int I = 0; I < Changes.Count; ++I) {
    const SDL_Rect Put = ScaleInto(Surface, At, Pixels, Colors, Changes.Rects[I]);
    if (Put.w > 0) Shown[ShownCount++] = Put;
  }
  if (SDL_MUSTLOCK(Surface)) SDL_UnlockSurface(Surface);
  if (ShownCount > 0) SDL_UpdateWindowSurfaceRects(Sdl.Window, Shown, ShownCount);
}

// --- The renderer, where there is no window surface ---

// The whole window: bars and picture.
void RedrawRenderer() {
  SDL_GetRendererOutputSize(Sdl.Renderer, &Sdl.OutputW, &Sdl.OutputH);
  SDL_SetRenderDrawColor(Sdl.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Sdl.Renderer);
  SDL_RenderCopy(Sdl.Renderer, Sdl.Texture, nullptr, nullptr);
  SDL_RenderPresent(Sdl.Renderer);
}

// Changed rows closer than JoinRows share a rectangle, since each copy has a fixed
// cost in SDL.
constexpr int JoinRows = 16;
constexpr int MaxChanges = 8;

// Rows with changes, top to bottom, gathered into rectangles; past MaxChanges the
// last one grows.
struct ChangedRows {
  SDL_Rect Rects[MaxChanges];
  int Count = 0;
  int Left = 0, Right = 0, Top = 0, Bottom = -JoinRows - 1;

  void Add(int Y, int First, int Last) {
    if (Y - Bottom > JoinRows && Count < MaxChanges) {
      Count++;
      Left = First, Right = Last, Top = Y;
    } else {
      Left = std::min(Left, First), Right = std::max(Right, Last);
    }
    Bottom = Y;
    Rects[Count - 1] = {Left, Top, Right - Left + 1, Bottom - Top + 1};
  }
};

// Writes the pixels of In that differ from Was (what the texture shows) to Out and
// to Was; their first and last column, or false when there are none.
bool UpdateRow(const uint8_t* In, uint8_t* Was, uint32_t* Out, int Width, const uint32_t* Colors, int& First,
               int& Last) {
  First = -1;
  ForEachChange(In, Was, Width, [&](int X) {
    Out[X] = Colors[In[X]];
    Was[X] = In[X];
    if (First < 0) First = X;
    Last = X;
  });
  return First >= 0;
}

void PresentThroughRenderer(const uint8_t* Pixels, const uint32_t (&Colors)[256]) {
  const int Width = Sdl.Width, Height = Sdl.Height;
  const std::size_t Row = static_cast<std::size_t>(Width);
  const bool Everything = !Sdl.ShownValid || std::memcmp(Sdl.ShownColors, Colors, sizeof Sdl.ShownColors) != 0;
  ChangedRows Changes;
  uint8_t* Out = nullptr;
  int Pitch = 0, LockedTop = 0;
  for (int Y = 0; Y < Height; ++Y) {
    const uint8_t* In = Pixels + Y * Row;
    uint8_t* Was = Sdl.Shown + Y * Row;
    if (!Everything && std::memcmp(In, Was, Row) == 0) continue;
    if (!Out) {
      // From the first changed row down: other renderers upload what is locked.
      const SDL_Rect Locked{0, Y, Width, Height - Y};
      void* Texture = nullptr;
      if (SDL_LockTexture(Sdl.Texture, &Locked, &Texture, &Pitch) != 0) return;
      Out = static_cast<uint8_t*>(Texture);
      LockedTop = Y;
    }
    auto* Line = reinterpret_cast<uint32_t*>(Out + static_cast<std::size_t>(Y - LockedTop) * Pitch);
    int First = 0, Last = Width - 1;
    if (Everything) {
      for (int X = 0; X < Width; ++X) Line[X] = Colors[In[X]];
      std::memcpy(Was, In, Row);
    } else if (!UpdateRow(In, Was, Line, Width, Colors, First, Last)) {
      continue;
    }
    Changes.Add(Y, First, Last);
  }
  if (!Out) return;
  SDL_UnlockTexture(Sdl.Texture);
  std::memcpy(Sdl.ShownColors, Colors, sizeof Sdl.ShownColors);
  Sdl.ShownValid = true;
  // The window's surface still holds the rest of the picture and the black bars, as
  // long as it is the one the last whole redraw painted (a new size means a new one).
  int OutputW = 0, OutputH = 0;
  SDL_GetRendererOutputSize(Sdl.Renderer, &OutputW, &OutputH);
  if (Everything || !Sdl.KeepsPicture || OutputW != Sdl.OutputW || OutputH != Sdl.OutputH) {
    RedrawRenderer();
    return;
  }
  for (int I = 0; I < Changes.Count; ++I) {
    SDL_RenderCopy(Sdl.Renderer, Sdl.Texture, &Changes.Rects[I], &Changes.Rects[I]);
  }
  SDL_RenderPresent(Sdl.Renderer);
}

// The whole window again: after an expose, a resize or a fullscreen change.
void Redraw() {
  if (Sdl.UseSurface) {
    RepaintSurface();
  } else {
    RedrawRenderer();
  }
}

void Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
             const DrawnArea&) {
  if (!Sdl.Shown || Width != Sdl.Width || Height != Sdl.Height) return;
  uint32_t Packed[256];
  PackPalette(Palette, Colors, Sdl.UseSurface ? Sdl.Layout : TextureLayout, Packed);
  if (Sdl.RepaintPending) {
    // Exposed or resized since the last frame: this one is shown whole.
    Sdl.RepaintPending = false;
    Sdl.ShownValid = false;
  }
  if (Sdl.UseSurface) {
    PresentToSurface(Pixels, Packed);
  } else {
    PresentThroughRenderer(Pixels, Packed);
  }
}

void ToggleFullscreen() {
  const bool Full = SDL_GetWindowFlags(Sdl.Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(Sdl.Window, Full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void ShowCursor(bool Shown) {
  if (Shown == Sdl.CursorShown) return;
  SDL_ShowCursor(Shown ? SDL_ENABLE : SDL_DISABLE);
  Sdl.CursorShown = Shown;
}

// SDL reports a Wayland compositor that went away as a request to quit. The
// connection's watch may be reporting it at the same moment: one line between them.
void OnQuit(const HostEventSink& Sink) {
  if (Sdl.Wayland && WaylandConnectionLost()) SdlFailure("lost the connection to the display");
  Sink.CloseRequested();
}

// --- Game controllers ------------------------------------------------------------

struct ButtonRow {
  SDL_GameControllerButton Button;
  PadButton Pad;
};

constexpr ButtonRow ButtonTable[] = {
    {SDL_CONTROLLER_BUTTON_A, PadButton::South},
    {SDL_CONTROLLER_BUTTON_B, PadButton::East},
    {SDL_CONTROLLER_BUTTON_X, PadButton::West},
    {SDL_CONTROLLER_BUTTON_Y, PadButton::North},
    {SDL_CONTROLLER_BUTTON_BACK, PadButton::Back},
    {SDL_CONTROLLER_BUTTON_GUIDE, PadButton::Guide},
    {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LeftStick},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RightStick},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
};

struct AxisRow {
  SDL_GameControllerAxis Axis;
  PadAxis Pad;
};

constexpr AxisRow AxisTable[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, PadAxis::LeftX},
    {SDL_CONTROLLER_AXIS_LEFTY, PadAxis::LeftY},
};

// Controllers already plugged in arrive as added events too, so one path serves
// both. A machine without the subsystem (no joystick support) just has none.
void StartControllers() {
  Sdl.ControllersTried = true;
  Sdl.ControllersReady = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void StopControllers() {
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle) SDL_GameControllerClose(Slot.Handle);
    Slot = ControllerSlot{};
  }
  Sdl.Pads = PadGroup{};
  if (Sdl.ControllersReady) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  Sdl.ControllersReady = false;
  Sdl.ControllersTried = false;
}

ControllerSlot* ControllerOf(SDL_JoystickID Id) {
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle && Slot.Id == Id) return &Slot;
  }
  return nullptr;
}

void OpenController(int DeviceIndex) {
  if (ControllerOf(SDL_JoystickGetDeviceInstanceID(DeviceIndex))) return;
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle) continue;
    SDL_GameController* Handle = SDL_GameControllerOpen(DeviceIndex);
    if (!Handle) return;
    Slot = ControllerSlot{};
    Slot.Handle = Handle;
    Slot.Id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Handle));
    return;
  }
}

// Unplugged: whatever it held is let go, and nothing more comes of it.
void CloseController(SDL_JoystickID Id) {
  ControllerSlot* Slot = ControllerOf(Id);
  if (!Slot) return;
  SDL_GameControllerClose(Slot->Handle);
  ReleasePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers));
  *Slot = ControllerSlot{};
}

void ControllerButton(const SDL_ControllerButtonEvent& Event, const HostEventSink& Sink) {
  ControllerSlot* Slot = ControllerOf(Event.which);
  if (!Slot) return;
  for (const ButtonRow& Row : ButtonTable) {
    if (Row.Button != Event.button) continue;
    if (Event.state == SDL_PRESSED) {
      Slot->Reading.Buttons |= PadBit(Row.Pad);
    } else {
      Slot->Reading.Buttons &= ~PadBit(Row.Pad);
    }
    // Each event on its own, so a press and its release in one poll still count.
    UpdatePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers), Slot->Reading, SDL_GetTicks64(), Sink);
  }
}

void ControllerAxis(const SDL_ControllerAxisEvent& Event, const HostEventSink& Sink) {
  ControllerSlot* Slot = ControllerOf(Event.which);
  if (!Slot) return;
  for (const AxisRow& Row : AxisTable) {
    if (Row.Axis != Event.axis) continue;
    Slot->Reading.Axes[static_cast<int>(Row.Pad)] = Event.value;
    UpdatePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers), Slot->Reading, SDL_GetTicks64(), Sink);
  }
}

void RepeatControllers(const HostEventSink& Sink) { RepeatPads(Sdl.Pads, SDL_GetTicks64(), Sink); }

void PollEvents(const HostEventSink& Sink) {
  if (TakeX11WindowDestroyed()) Sink.CloseRequested();
  SDL_Event Event;
  while (SDL_PollEvent(&Event)) {
    switch (Event.type) {
      case SDL_QUIT: OnQuit(Sink); break;
      case SDL_CONTROLLERDEVICEADDED: OpenController(Event.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: CloseController(Event.cdevice.which); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: ControllerButton(Event.cbutton, Sink); break;
      case SDL_CONTROLLERAXISMOTION: ControllerAxis(Event.caxis, Sink); break;
      case SDL_MOUSEMOTION:
        Sdl.CursorMovedAt = SDL_GetTicks64();
        ShowCursor(true);
        break;
      case SDL_KEYDOWN: {
        const uint8_t Mods = ModifiersOf(Event.key.keysym.mod);
        const SDL_Scancode Code = Event.key.keysym.scancode;
        if (Code == SDL_SCANCODE_PAUSE && (Mods & ModCtrl)) {
          Sink.Break();
        } else if (TogglesFullscreen(KeyOf(Code), Mods)) {
          if (!Event.key.repeat && Sdl.Window) ToggleFullscreen();
        } else {
          Sink.KeyDown(KeyOf(Event.key.keysym.scancode), Mods);
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Alt+Enter belongs to the window; the text it may leave behind too.
        if (!(SDL_GetModState() & KMOD_ALT)) DeliverUtf8(Event.text.text, std::strlen(Event.text.text), Sink);
        break;
      case SDL_WINDOWEVENT:
        if (Event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            Event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (Sdl.Renderer) FitPicture();
          Sdl.RepaintPending = Sdl.Shown != nullptr;
        }
        break;
      default: break;
    }
  }
  RepeatControllers(Sink);
}

// What the window needs now and then is done when a pause begins, where it costs the
// frames nothing: repainting after an expose, hiding the resting pointer, starting the
// controllers (their device scan takes milliseconds) once a frame is shown.
void TendWindow() {
  if (!Sdl.Window) return;
  if (Sdl.RepaintPending) {
    Sdl.RepaintPending = false;
    Redraw();
  }
  if (Sdl.CursorShown && PointerRested(Sdl.CursorMovedAt, SDL_GetTicks64()) &&
      (SDL_GetWindowFlags(Sdl.Window) & SDL_WINDOW_MOUSE_FOCUS)) {
    ShowCursor(false);
  }
  // Controllers already plugged in arrive as events, which end the pause's wait.
  if (!Sdl.ControllersTried && Sdl.ShownValid) StartControllers();
}

uint64_t TicksUs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<uint64_t>(Now.tv_sec) * 1'000'000u + static_cast<uint64_t>(Now.tv_nsec) / 1000u;
}

// A pause waits on the window system until about a millisecond before its end (input
// wakes it), then sleeps to the microsecond: SDL's wait counts whole milliseconds.
constexpr uint32_t ExactTailUs = 1000;

bool WaitForEvents(int Milliseconds) { return SDL_WaitEventTimeout(nullptr, Milliseconds) != 0; }

// A sleeper wakes some tens of microseconds after its time (on a virtual machine up to
// a hundred), and every frame would start that late. The exact sleep aims early by
// what recent wake-ups took and waits out the rest on the clock, so the pause ends
// on its deadline, never before it; the wait averages a few microseconds a pause.
constexpr uint64_t MaxAimEarlyUs = 200;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SleepUntil(uint64_t Deadline) {
  const uint64_t Early = std::min<uint64_t>(Sdl.WakeLateUs, MaxAimEarlyUs);
  const uint64_t Aim = Deadline > Early ? Deadline - Early : 0;
  const timespec At{static_cast<time_t>(Aim / 1'000'000u), static_cast<long>(Aim % 1'000'000u) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) == EINTR) {
  }
  uint64_t Now = TicksUs();
  const uint64_t Late = std::min<uint64_t>(Now > Aim ? Now - Aim : 0, MaxAimEarlyUs);
  Sdl.WakeLateUs = (Sdl.WakeLateUs * 7 + Late) / 8;
  while (Now < Deadline) {
    CpuRelax();
    Now = TicksUs();
  }
}

void SleepUs(uint32_t Microseconds) {
  // The kernel's default timer slack would let every wake-up come 50 us late.
  static const bool SlackSet = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
  (void)SlackSet;
  const uint64_t Deadline = TicksUs() + Microseconds;
  TendWindow();
  if (Microseconds >= 2 * ExactTailUs && WaitForEvents(static_cast<int>((Microseconds - ExactTailUs) / 1000))) return;
  SleepUntil(Deadline);
}

}  // namespace

void SdlFailure(const char* Why) {
  // The Wayland watch and the main thread may both see the end: one line only.
  static std::atomic_flag Reported = ATOMIC_FLAG_INIT;
  if (Reported.test_and_set()) {
    for (;;) pause();  // the first reporter ends the process
  }
  RestoreStderr();
  HostFailure(Why);
}

namespace {

void CloseScreen() {
  StopControllers();
  if (Sdl.Texture) SDL_DestroyTexture(Sdl.Texture);
  if (Sdl.Renderer) SDL_DestroyRenderer(Sdl.Renderer);
  if (Sdl.Window) SDL_DestroyWindow(Sdl.Window);
  std::free(Sdl.Shown);
  const SdlState Kept = Sdl;
  Sdl = SdlState{};
  Sdl.VideoReady = Kept.VideoReady;
  Sdl.Wayland = Kept.Wayland;
  Sdl.OutOfMemory = Kept.OutOfMemory;
}

void Exit(int Code) {
  // No clean-up hooks: the window goes with the process.
  _exit(Code);
}

}  // namespace

const HostInterface SdlHost{
    .Name = "sdl",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .TicksUs = TicksUs,
    .SleepUs = SleepUs,
    .ConsoleWrite = WriteToTerminal,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
