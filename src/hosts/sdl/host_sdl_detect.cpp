// SPDX-License-Identifier: MIT
// Finding a display a person can see: X11 when DISPLAY is set, Wayland without it,
// the drivers SDL_VIDEODRIVER names, each probed with standard error silenced, and
// telling a missing display from one that could not be set up for want of memory.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hosts/sdl/host_sdl_internal.h"

namespace {

// Some client libraries complain on stderr while being probed for a session that
// is not there; the person's terminal must not see that.
template <typename Probe>
bool Quietly(Probe&& Run) {
  fflush(stderr);
  Sdl.SavedStderr = dup(STDERR_FILENO);
  const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (Sdl.SavedStderr >= 0 && Null >= 0) dup2(Null, STDERR_FILENO);
  const bool Result = Run();
  fflush(stderr);
  if (Sdl.SavedStderr >= 0) {
    dup2(Sdl.SavedStderr, STDERR_FILENO);
    close(Sdl.SavedStderr);
    Sdl.SavedStderr = -1;
  }
  if (Null >= 0) close(Null);
  return Result;
}

// What the X11 path needs in all, in address space.
constexpr std::size_t NeededBytes = std::size_t{16} << 20;

// What SDL's start takes at most before it can report a failure of its own.
constexpr std::size_t StartBytes = std::size_t{4} << 20;

bool RoomFor(std::size_t Bytes) {
  void* Probe = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (Probe == MAP_FAILED) return false;
  munmap(Probe, Bytes);
  return true;
}

bool TryDriver(const char* Driver) {
  errno = 0;
  if (SDL_VideoInit(Driver) != 0) {
    Sdl.OutOfMemory = SdlFailedForMemory(errno);
    return false;
  }
  if (SDL_GetNumVideoDisplays() < 1) {
    SDL_VideoQuit();
    return false;
  }
  return true;
}

// The screen DISPLAY names (":0.2" is screen 2), 0 when it names none.
int ScreenOf(const char* Display) {
  const char* Colon = std::strrchr(Display, ':');
  const char* Dot = Colon ? std::strchr(Colon, '.') : nullptr;
  return Dot ? std::atoi(Dot + 1) : 0;
}

bool TryX11(const char* Display) {
  // SDL lists the outputs of every screen of the server and opens its window on the
  // first; without its RandR path it sees the screen DISPLAY names alone, and opens
  // the window there, sized by it.
  if (ScreenOf(Display) > 0) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
  return TryDriver("x11");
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
  if (strcasecmp(Driver, "x11") == 0) return TryX11(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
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

}  // namespace

void SdlRestoreStderr() {
  if (Sdl.SavedStderr >= 0) dup2(Sdl.SavedStderr, STDERR_FILENO);
}

// SDL or the C library said so, or the address space left is less than a window needs.
bool SdlFailedForMemory(int Errno) {
  if (Errno == ENOMEM || std::strstr(SDL_GetError(), "Out of memory")) return true;
  return !RoomFor(NeededBytes);
}

bool SdlDetect() {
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
  // On a compositor that leaves decorations to its clients, SDL would load
  // libdecor, whose plugin of choice brings GTK into the process: GTK then holds
  // connections of its own to the compositor and, when that goes away, prints its
  // own line and ends the process with 1 before the program can say what happened.
  // The window goes undecorated there instead (SDL's xdg-shell path).
  SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  // SDL prefers a DirectColor visual with a colour map of its own, whose ramp on a
  // 16-bit screen misses the levels (black shows as dark grey), and which only shows
  // once the window manager installs it: a TrueColor visual shows pixels as they are.
  setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 0);
  // SDL's own out-of-memory path can recurse until the stack runs out (its error
  // buffer is allocated too): with almost no room left it is never entered.
  if (!RoomFor(StartBytes)) {
    Sdl.OutOfMemory = true;
    return true;
  }
  errno = 0;
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    Sdl.OutOfMemory = SdlFailedForMemory(errno);
    return Sdl.OutOfMemory;
  }
  Sdl.VideoReady = Quietly([] {
    if (const char* Chosen = std::getenv("SDL_VIDEODRIVER"); Chosen && *Chosen) return TryChosenDrivers(Chosen);
    // Every Wayland desktop runs an X server for X clients, and the X11 path needs
    // a sixth of the memory (no EGL, no GL driver) and starts twice as fast: X11
    // whenever there is an X display, Wayland only without one.
    const char* Display = std::getenv("DISPLAY");
    const char* Wayland = std::getenv("WAYLAND_DISPLAY");
    if (Display && *Display && TryX11(Display)) return true;
    return Wayland && *Wayland && TryWayland();
  });
  // A display that was there but could not be set up for want of memory is still a
  // display: opening the screen then reports the shortage.
  return Sdl.VideoReady || Sdl.OutOfMemory;
}
