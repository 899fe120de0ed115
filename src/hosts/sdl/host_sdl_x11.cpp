// SPDX-License-Identifier: MIT
// Xlib's error handling for the window backend. Xlib's own handlers print several
// lines and exit with 1, the program's "no display" code.
// Before Xlib, whose macros (None, ...) would rename the platform's enumerators.
#include "hosts/sdl/host_sdl_internal.h"
#include "hosts/sdl/window_icon.h"

#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct X11Watch {
  XID Window;
  Display* Server;
  int Connection;
  bool Destroyed;
  int Width, Height;  // the window's size as the server last reported it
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

// The star a desktop shows for the window (title bar, task list, switcher), where
// no desktop entry names an icon for it: a program run from its build folder too.
// Without the memory for it the window just has none.
void SetIcon(Display* Connection, XID Window) {
  // Format 32 properties are longs in Xlib, whatever their size.
  auto* Values = static_cast<unsigned long*>(std::malloc(WindowIconLength * sizeof(unsigned long)));
  if (!Values) return;
  std::copy(WindowIcon, WindowIcon + WindowIconLength, Values);
  XChangeProperty(Connection, Window, XInternAtom(Connection, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(Values),
                  static_cast<int>(WindowIconLength));
  std::free(Values);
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
  SetIcon(Connection, Watch.Window);
  XWindowAttributes Attributes;
  if (XGetWindowAttributes(Connection, Watch.Window, &Attributes)) {
    Watch.Width = Attributes.width;
    Watch.Height = Attributes.height;
  }
  // SDL takes a full-screen request as done, sized to the screen, even where no
  // window manager carries it out: the server's own reports of the size are followed.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  XFlush(Connection);
  return true;
}

bool NoteX11Event(const SDL_SysWMmsg* Message) {
  if (!Message || Message->subsystem != SDL_SYSWM_X11 || Watch.Window == 0) return false;
  const XEvent& Event = Message->msg.x11.event;
  if (Event.type != ConfigureNotify || Event.xconfigure.window != Watch.Window) return false;
  if (Event.xconfigure.width == Watch.Width && Event.xconfigure.height == Watch.Height) return false;
  Watch.Width = Event.xconfigure.width;
  Watch.Height = Event.xconfigure.height;
  return true;
}

bool X11WindowSize(int& Width, int& Height) {
  if (Watch.Window == 0 || Watch.Width <= 0 || Watch.Height <= 0) return false;
  Width = Watch.Width;
  Height = Watch.Height;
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
