// SPDX-License-Identifier: MIT
// The floor under the window backend: a small program of its own that shows the same
// kind of picture the same way, and nothing more. It sets SDL up exactly as the
// backend does (the same hints, window, whole-factor size, text input and game
// controllers, started in the first pause as the backend starts them), keeps a
// 640x480 frame of 16 colours with a title line and a five-pointed star, and every
// 100 ms erases the star, draws the next one, and puts only the changed rectangles
// on the window's own surface, converted and scaled by the whole factor; it paces on
// absolute deadlines the way the backend's pause does (input already taken in ends it,
// else one wait on the X connection and a timer at the deadline), the pause starting
// when the frame is drawn; a controller plugged in is opened. The backend's timer also
// aims early by its recent wake-up latency and first read of the display, which it
// does then, and waits out the rest on the clock; the floor leaves that out, so the
// CPU ratio carries its cost and the floor's period shows the plain wake-up's. Like
// the backend it allocates nothing per frame and divides nothing per pixel. Left out
// is everything of the program's own: its panel, its key queue, its drawing library.
//
// With "bare" it is the least such program on SDL (bench/x11_floor.cpp is the least one
// of all): no controller subsystem, a plain
// absolute sleep for the pause (no event wait), and changes looked for only inside
// the rectangle the frame's lines drew, as the program's platform layer hands its
// host. SDL's hints, window and text input stay.
//
//   velmora_bench_sdl_floor [moving] [bare]   without "moving" the star stands still.
//
// It runs until it is killed, writes "shown" on standard output once the first frame
// is put, and measures nothing itself: the bench reads its CPU from outside.
#include <SDL.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/crt.h"
// Last, as Xlib's macros (Status, ...) would rename what follows.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

constexpr int Width = 640, Height = 480;
constexpr uint64_t PeriodNs = uint64_t{FramePeriodMs} * 1'000'000;
constexpr int RectCostPx = 256;  // window pixels worth one more rectangle
constexpr uint8_t White = 15;

// The EGA palette's 16 colours.
constexpr uint8_t Palette[16][3] = {{0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                    {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                    {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

std::vector<uint8_t> Frame(static_cast<std::size_t>(Width) * Height), Shown(Frame.size());

// The rectangle the lines drew in since the last present (the bare floor's changes lie in it).
int DrawnX1 = Width, DrawnY1 = Height, DrawnX2 = -1, DrawnY2 = -1;

void Plot(int X, int Y, uint8_t Colour) {
  if (X >= 0 && Y >= 0 && X < Width && Y < Height) {
    Frame[static_cast<std::size_t>(Y) * Width + X] = Colour;
    DrawnX1 = std::min(DrawnX1, X), DrawnY1 = std::min(DrawnY1, Y);
    DrawnX2 = std::max(DrawnX2, X), DrawnY2 = std::max(DrawnY2, Y);
  }
}

void Line(int X0, int Y0, int X1, int Y1, uint8_t Colour) {
  const int DX = std::abs(X1 - X0), DY = -std::abs(Y1 - Y0);
  const int SX = X0 < X1 ? 1 : -1, SY = Y0 < Y1 ? 1 : -1;
  for (int Error = DX + DY;;) {
    Plot(X0, Y0, Colour);
    if (X0 == X1 && Y0 == Y1) return;
    const int Twice = 2 * Error;
    if (Twice >= DY) Error += DY, X0 += SX;
    if (Twice <= DX) Error += DX, Y0 += SY;
  }
}

// The program's star: its size, and with "moving" its spin and drift (keys f and r).
struct Star {
  double CenterX = 0, Angle = 0, Spin = 0, DX = 0;

  void Advance() {
    Angle += Spin;
    CenterX += DX;
    if (CenterX > 1.0 || CenterX < -1.0) {
      DX = -DX;
      CenterX += DX;
    }
  }
  void Draw(uint8_t Colour) const {
    int X[6], Y[6];
    for (int I = 0; I < 6; ++I) {
      const double A = Angle + I * 2.5132741228718345908;
      X[I] = static_cast<int>((std::cos(A) * 0.6 + CenterX + 1.0) * (Width - 1) / 2);
      Y[I] = static_cast<int>((std::sin(A) * 0.6 + 1.0) * (Height - 1) / 2);
    }
    for (int I = 0; I < 5; ++I) Line(X[I], Y[I], X[I + 1], Y[I + 1], Colour);
  }
};

// Runs of changed pixels, joined across a row and down the rows while what they add
// costs less than another rectangle; fixed arrays, so a frame allocates nothing.
constexpr int MaxRects = 1024;

struct Changes {
  SDL_Rect Rects[MaxRects];
  int Count = 0;
  int Open[MaxRects], OpenCount = 0, NextOpen[MaxRects], NextOpenCount = 0;
  int Budget = 1;

  void Add(int Y, int First, int Last) {
    int Best = -1;
    long BestWaste = 0;
    for (int I = 0; I < OpenCount; ++I) {
      const SDL_Rect& R = Rects[Open[I]];
      const long Area = static_cast<long>(std::max(R.x + R.w - 1, Last) - std::min(R.x, First) + 1) * (Y - R.y + 1);
      const long Waste = Area - static_cast<long>(R.w) * R.h - (Last - First + 1);
      if (Best < 0 || Waste < BestWaste) Best = Open[I], BestWaste = Waste;
    }
    if (Best >= 0 && (BestWaste <= Budget || Count == MaxRects)) {
      SDL_Rect& R = Rects[Best];
      const int L = std::min(R.x, First), Right = std::max(R.x + R.w - 1, Last);
      R = {L, R.y, Right - L + 1, Y - R.y + 1};
    } else if (Count < MaxRects) {
      Best = Count;
      Rects[Count++] = {First, Y, Last - First + 1, 1};
    } else {
      return;  // never reached with a star's few hundred runs
    }
    for (int I = 0; I < NextOpenCount; ++I) {
      if (NextOpen[I] == Best) return;
    }
    NextOpen[NextOpenCount++] = Best;
  }
  void EndRow() {
    std::memcpy(Open, NextOpen, sizeof(int) * static_cast<std::size_t>(NextOpenCount));
    OpenCount = NextOpenCount;
    NextOpenCount = 0;
  }
};

Changes Changed;

// Compares rows Top to Bottom, columns Left to Right only.
void FindChanges(int Scale, int Left, int Top, int Right, int Bottom) {
  Changed.Count = Changed.OpenCount = Changed.NextOpenCount = 0;
  Changed.Budget = std::max(1, RectCostPx / (Scale * Scale));
  const int Span = Right - Left + 1;
  for (int Y = Top; Y <= Bottom; ++Y) {
    const uint8_t* In = &Frame[static_cast<std::size_t>(Y) * Width];
    uint8_t* Was = &Shown[static_cast<std::size_t>(Y) * Width];
    if (std::memcmp(In + Left, Was + Left, Span) != 0) {
      int First = -1, Last = -1;
      for (int X = Left; X <= Right; ++X) {
        // Eight pixels at a time where nothing changed.
        uint64_t A, B;
        std::memcpy(&A, In + X, 8);
        std::memcpy(&B, Was + X, 8);
        if ((X - Left) % 8 == 0 && X + 8 <= Right + 1 && A == B) {
          X += 7;
          continue;
        }
        if (In[X] == Was[X]) continue;
        if (First >= 0 && X - Last - 1 > Changed.Budget) Changed.Add(Y, First, Last), First = -1;
        if (First < 0) First = X;
        Last = X;
      }
      if (First >= 0) Changed.Add(Y, First, Last);
      std::memcpy(Was + Left, In + Left, Span);
    }
    Changed.EndRow();
  }
}

// Converts and scales frame rectangle Part into the surface, a run of S pixels per
// frame pixel and the row's copies by memcpy; where it landed.
SDL_Rect Put(SDL_Surface* Surface, const uint32_t* Colors, const SDL_Rect& Part) {
  const int S = std::max(1, std::min(Surface->w / Width, Surface->h / Height));
  const int Left = (Surface->w - Width * S) / 2, Top = (Surface->h - Height * S) / 2;
  const int X0 = Left + Part.x * S, X1 = Left + (Part.x + Part.w) * S;
  const int Y0 = Top + Part.y * S;
  auto* Base = static_cast<uint8_t*>(Surface->pixels);
  const std::size_t Bytes = static_cast<std::size_t>(X1 - X0) * 4;
  for (int Row = Part.y; Row < Part.y + Part.h; ++Row) {
    const int Y = Top + Row * S;
    auto* Out = reinterpret_cast<uint32_t*>(Base + static_cast<std::size_t>(Y) * Surface->pitch) + X0;
    const uint8_t* In = &Frame[static_cast<std::size_t>(Row) * Width + Part.x];
    if (S == 1) {
      for (int X = 0; X < Part.w; ++X) Out[X] = Colors[In[X]];
    } else {
      for (int X = 0; X < Part.w; ++X) {
        const uint32_t Colour = Colors[In[X]];
        for (int I = 0; I < S; ++I) *Out++ = Colour;
      }
    }
    for (int I = 1; I < S; ++I) {
      std::memcpy(Base + static_cast<std::size_t>(Y + I) * Surface->pitch + static_cast<std::size_t>(X0) * 4,
                  Base + static_cast<std::size_t>(Y) * Surface->pitch + static_cast<std::size_t>(X0) * 4, Bytes);
    }
  }
  return {X0, Y0, X1 - X0, Part.h * S};
}

struct Output {
  SDL_Window* Handle;
  uint32_t Colors[16];
};

uint64_t NowUs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<uint64_t>(Now.tv_sec) * 1'000'000u + static_cast<uint64_t>(Now.tv_nsec) / 1000u;
}

void SleepUntil(uint64_t DeadlineUs) {
  const timespec At{static_cast<time_t>(DeadlineUs / 1'000'000u), static_cast<long>(DeadlineUs % 1'000'000u) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) == EINTR) {
  }
}

Display* Server = nullptr;
int DisplayFd = -1;

void TakeEvents() {
  SDL_Event Event;
  while (SDL_PollEvent(&Event)) {
    // A controller plugged in is opened, as the backend opens it.
    if (Event.type == SDL_CONTROLLERDEVICEADDED) SDL_GameControllerOpen(Event.cdevice.which);
  }
}

// As the backend waits: input already in Xlib's or SDL's queue ends the pause at
// once; else one wait on the X connection and a timer at the deadline.
bool WaitForEvents(uint64_t DeadlineUs) {
  static const int Timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (XEventsQueued(Server, QueuedAfterReading) > 0) return true;
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
  const itimerspec When{{0, 0}, {static_cast<time_t>(DeadlineUs / 1'000'000u),
                                 static_cast<long>(DeadlineUs % 1'000'000u) * 1000}};
  timerfd_settime(Timer, TFD_TIMER_ABSTIME, &When, nullptr);
  pollfd Waits[2]{{DisplayFd, POLLIN, 0}, {Timer, POLLIN, 0}};
  while (poll(Waits, 2, -1) < 0 && errno == EINTR) {
  }
  return Waits[0].revents != 0;
}

// The backend's pause: events wake the wait, a short rest is slept exactly.
void PauseUntil(uint64_t DeadlineUs) {
  for (uint64_t Now = NowUs(); Now < DeadlineUs; Now = NowUs()) {
    if (DeadlineUs - Now < 2000) {
      SleepUntil(DeadlineUs);
    } else if (WaitForEvents(DeadlineUs)) {
      TakeEvents();
    }
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  bool Moving = false, Bare = false;
  for (int I = 1; I < Argc; ++I) {
    Moving = Moving || std::strcmp(Argv[I], "moving") == 0;
    Bare = Bare || std::strcmp(Argv[I], "bare") == 0;
  }
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  // The backend's hints and start (Detect, OpenScreen).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 0);
  if (SDL_Init(SDL_INIT_EVENTS) != 0 || SDL_VideoInit("x11") != 0) {
    std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect Usable{};
  int Scale = 1;
  if (SDL_GetDisplayUsableBounds(0, &Usable) == 0) Scale = std::max(1, std::min(Usable.w / Width, Usable.h / Height));
  Output W{SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width * Scale, Height * Scale,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI),
           {}};
  SDL_Surface* Surface = W.Handle ? SDL_GetWindowSurface(W.Handle) : nullptr;
  if (!Surface || Surface->format->BytesPerPixel != 4) {
    std::fprintf(stderr, "sdl_floor: no 32-bit window surface: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(W.Handle, &Info) || Info.subsystem != SDL_SYSWM_X11) {
    std::fprintf(stderr, "sdl_floor: not an X11 window\n");
    return 1;
  }
  Server = Info.info.x11.display;
  DisplayFd = XConnectionNumber(Server);
  for (int I = 0; I < 16; ++I) W.Colors[I] = SDL_MapRGB(Surface->format, Palette[I][0], Palette[I][1], Palette[I][2]);
  SDL_StartTextInput();

  // A title line of solid colour where the program has its text, and the star.
  for (int X = 260; X < 380; ++X) Plot(X, 8, 14);
  Star Now;
  if (Moving) Now.Spin = 0.05, Now.DX = 0.025;
  Now.Draw(White);

  SDL_Rect Shows[MaxRects];
  for (int Index = 0;; ++Index) {
    TakeEvents();
    if (Index > 0) {
      Now.Draw(0);
      Now.Advance();
      Now.Draw(White);
    }
    // As the program paces: the pause starts when the frame is drawn, showing it
    // is spent inside it.
    const uint64_t DeadlineUs = NowUs() + PeriodNs / 1000;
    Surface = SDL_GetWindowSurface(W.Handle);
    const int S = std::max(1, std::min(Surface->w / Width, Surface->h / Height));
    if (Index == 0) {
      SDL_FillRect(Surface, nullptr, W.Colors[0]);
      Put(Surface, W.Colors, {0, 0, Width, Height});
      Shown = Frame;
      SDL_UpdateWindowSurface(W.Handle);
      std::fputs("shown\n", stdout);
      std::fflush(stdout);
    } else if (Bare) {
      Changed.Count = 0;
      if (DrawnX2 >= 0) FindChanges(S, DrawnX1, DrawnY1, DrawnX2, DrawnY2);
      for (int I = 0; I < Changed.Count; ++I) Shows[I] = Put(Surface, W.Colors, Changed.Rects[I]);
      if (Changed.Count > 0) SDL_UpdateWindowSurfaceRects(W.Handle, Shows, Changed.Count);
    } else {
      FindChanges(S, 0, 0, Width - 1, Height - 1);
      for (int I = 0; I < Changed.Count; ++I) Shows[I] = Put(Surface, W.Colors, Changed.Rects[I]);
      if (Changed.Count > 0) SDL_UpdateWindowSurfaceRects(W.Handle, Shows, Changed.Count);
    }
    DrawnX1 = Width, DrawnY1 = Height, DrawnX2 = DrawnY2 = -1;
    if (Bare) {
      SleepUntil(DeadlineUs);
      continue;
    }
    // The backend starts its controller subsystem in the first pause after a frame.
    if (Index == 0) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    PauseUntil(DeadlineUs);
  }
}
