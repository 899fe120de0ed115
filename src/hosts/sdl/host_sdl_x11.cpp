// SPDX-License-Identifier: MIT
// Xlib's error handling for the window backend. Xlib's own handlers print several
// lines and exit with 1, the program's "no display" code.
// Before Xlib, whose macros (None, ...) would rename the platform's enumerators.
#include "hosts/sdl/host_sdl_internal.h"

#include <SDL_syswm.h>

#include <X11/Xlib.h>

#include <cstring>

namespace {

struct X11Watch {
  XID Window;
  Display* Server;
  int Connection;
  bool Destroyed;
};

X11Watch Watch;

int OnIoError(Display*) { SdlFailure("lost the connection to the display"); }

int OnProtocolError(Display*, XErrorEvent* Error) {
  const bool Gone = Error->error_code == BadWindow || Error->error_code == BadDrawable;
  if (Gone && Watch.Window != 0 && Error->resourceid == Watch.Window) {
    Watch.Destroyed = true;
    return 0;
  }
  // SDL asks about windows of others (the window manager's, the root's properties),
  // which may vanish at any time: harmless.
  if (Gone) return 0;
  SdlFailure("the display refused a request");
}

}  // namespace

void InstallX11Handlers() {
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnProtocolError);
}

bool WatchX11Window(SDL_Window* Shown) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(Shown, &Info) || Info.subsystem != SDL_SYSWM_X11) return false;
  Watch.Window = Info.info.x11.window;
  // SDL leaves the background unset, so until the program draws, the window would
  // show whatever was beneath it.
  Display* Connection = Info.info.x11.display;
  Watch.Server = Connection;
  Watch.Connection = ConnectionNumber(Connection);
  XSetWindowBackground(Connection, Watch.Window, BlackPixel(Connection, DefaultScreen(Connection)));
  XClearWindow(Connection, Watch.Window);
  XFlush(Connection);
  return true;
}

bool TakeX11WindowDestroyed() {
  const bool Was = Watch.Destroyed;
  Watch.Destroyed = false;
  return Was;
}

int X11ConnectionDescriptor() { return Watch.Window != 0 ? Watch.Connection : -1; }

bool X11EventsWaiting() { return Watch.Window != 0 && XEventsQueued(Watch.Server, QueuedAfterReading) > 0; }

void SetX11Title(const char* Utf8) {
  if (Watch.Window == 0) return;
  // SDL converts the title through the locale, which in a C locale loses all but ASCII.
  const Atom Name = XInternAtom(Watch.Server, "_NET_WM_NAME", False);
  const Atom Utf8String = XInternAtom(Watch.Server, "UTF8_STRING", False);
  XChangeProperty(Watch.Server, Watch.Window, Name, Utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(Utf8), static_cast<int>(std::strlen(Utf8)));
  XFlush(Watch.Server);
}
