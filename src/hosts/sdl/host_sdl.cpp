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
//  [X] Clock: monotonic microseconds; a pause wakes once, on input or on a timer,
//      and ends within microseconds after its deadline, never before (the timer aims
//      early by the recent wake-up latency and first read of the display, and the
//      rest is waited out)
//  [X] Console: the controlling terminal
//  [X] Display loss on X11 ends the run with one line instead of Xlib's exit, also
//      during SDL's set-up; a window destroyed by another client counts as closed
//  [X] Display loss on Wayland ends the run with one line, also inside SDL's set-up
//  [X] Captures: F12 saves the frame shown as a PNG, Shift+F12 records a GIF, into the
//      pictures folder (taken here, never keys); the title says when it records

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "hosts/sdl/host_sdl.h"
#include "hosts/sdl/host_sdl_internal.h"

#include "platform/host.h"
#include "platform/runtime.h"

SdlState Sdl;

namespace {

// Where the window goes and how large it is: the largest whole factor of the
// picture that fits the usable desktop (in window units, which on high-density
// displays of some window systems are larger than pixels; the presenters then scale
// by the same whole factor in pixels); on a desktop smaller than the picture, the
// whole usable area, the picture scaled down into it.
struct WindowPlace {
  int X, Y, W, H;
};

WindowPlace PlaceWindow(int Width, int Height) {
  SDL_Rect Usable{};
  if (SDL_GetDisplayUsableBounds(0, &Usable) != 0 || Usable.w <= 0 || Usable.h <= 0) {
    return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, Height};
  }
  if (Usable.w < Width || Usable.h < Height) return {Usable.x, Usable.y, Usable.w, Usable.h};
  const int Scale = std::max(1, std::min(Usable.w / Width, Usable.h / Height));
  return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width * Scale, Height * Scale};
}

bool OpenWindow(int Width, int Height, const char* Title) {
  const WindowPlace Place = PlaceWindow(Width, Height);
  Sdl.Window = SDL_CreateWindow(Title, Place.X, Place.Y, Place.W, Place.H,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!Sdl.Window) return false;
  // On X11 the server keeps the window black until the first frame, which then
  // paints the whole surface once.
  const bool ServerPaintsBlack = !Sdl.Wayland && WatchX11Window(Sdl.Window);
  if (!Sdl.Shown.Open(Width, Height)) return false;
  OpenCaptures(Sdl.Captures, BuildCodecs(), Title);
  Sdl.TitleShown = Title;
  if (!SdlOpenPresenter()) return false;
  SDL_StartTextInput();
  Sdl.CursorShown = true;
  Sdl.CursorMovedAt = SDL_GetTicks64();
  if (!Sdl.UseSurface || !ServerPaintsBlack) SdlRedraw();  // black until the first frame is shown
  return true;
}

ScreenOpening OpenScreen(int Width, int Height, const char* Title) {
  assert((Sdl.VideoReady || Sdl.OutOfMemory) && "OpenScreen needs a display that Detect found");
  if (Sdl.VideoReady) {
    errno = 0;
    if (Sdl.Wayland) GuardWaylandCrashes(true);
    const bool Opened = OpenWindow(Width, Height, Title);
    if (Sdl.Wayland) GuardWaylandCrashes(false);
    if (Opened) return ScreenOpening::Opened;
    // A compositor killed while the window was being made is a lost connection,
    // not a refusal.
    if (Sdl.Wayland && WaylandConnectionLost()) SdlFailure("lost the connection to the display");
    Sdl.OutOfMemory = SdlFailedForMemory(errno);
  }
  return Sdl.OutOfMemory ? ScreenOpening::OutOfMemory : ScreenOpening::Refused;
}

void CloseScreen() {
  CloseCaptures(Sdl.Captures, SdlTicksUs());
  SdlStopControllers();
  SdlClosePresenter();
  if (Sdl.Window) SDL_DestroyWindow(Sdl.Window);
  const bool VideoReady = Sdl.VideoReady, Wayland = Sdl.Wayland, OutOfMemory = Sdl.OutOfMemory;
  Sdl = SdlState{};
  Sdl.VideoReady = VideoReady;
  Sdl.Wayland = Wayland;
  Sdl.OutOfMemory = OutOfMemory;
}

void Exit(int Code) {
  // No clean-up hooks: the window goes with the process. A recording is kept.
  CloseCaptures(Sdl.Captures, SdlTicksUs());
  _exit(Code);
}

}  // namespace

void SdlShowCaptureTitle() {
  if (!Sdl.Window) return;
  std::string Title = CaptureTitle(Sdl.Captures, SdlTicksUs()).c_str();
  if (Title == Sdl.TitleShown) return;
  SDL_SetWindowTitle(Sdl.Window, Title.c_str());
  if (!Sdl.Wayland) SetX11Title(Title.c_str());
  Sdl.TitleShown = static_cast<std::string&&>(Title);
}

void SdlCaptureKey(CaptureKey Key) {
  RunCaptureKey(Sdl.Captures, Key, XdgPicturesFolder().c_str(), SdlTicksUs());
  SdlShowCaptureTitle();
}

void SdlFailure(const char* Why) {
  // The Wayland watch and the main thread may both see the end: one line only.
  static std::atomic_flag Reported = ATOMIC_FLAG_INIT;
  if (Reported.test_and_set()) {
    for (;;) pause();  // the first reporter ends the process
  }
  SdlRestoreStderr();
  HostFailure(Why);
}

const HostInterface SdlHost{
    .Name = "sdl",
    .Detect = SdlDetect,
    .OpenScreen = OpenScreen,
    .Present = SdlPresent,
    .PollEvents = SdlPollEvents,
    .TicksUs = SdlTicksUs,
    .SleepUs = SdlSleepUs,
    .WaitForInput = SdlWaitForInput,
    .ConsoleWrite = WriteToTerminal,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
