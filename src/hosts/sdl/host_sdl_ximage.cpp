// SPDX-License-Identifier: MIT
// The window's own X image, the window's surface on X11: SDL's waits for the server
// after every put (a round trip a frame), and SDL knows no pixel format for a 30-bit
// visual, where its renderer would load a GL driver (a hundred MB) and make the
// window anew. The image is put on the window through shared memory where the server
// offers it, else by plain requests, on a connection of its own: the last put of a
// frame asks for the server's completion event, which the next write into the image
// awaits (long come, as a rule), and which never wakes a pause waiting for input on
// SDL's connection.
// Before Xlib, whose macros (None, ...) would rename the platform's enumerators.
#include "hosts/sdl/host_sdl_internal.h"

#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>

#include "platform/pixel_layout.h"

namespace {

struct OwnImage {
  SDL_Window* Shown;
  Display* Connection;  // the image's own, else SDL's
  bool OwnConnection;
  ::Window Target;
  Visual* Kind;
  int Depth;
  GC Context;
  bool TryShared;  // the server has shared memory and took a segment of ours, as far as known
  bool Shared;     // this image is in shared memory
  XShmSegmentInfo Segment;
  int CompletionType;
  bool PutPending;  // a shared put whose completion has not been seen
  XImage* Image;
  SDL_Surface* Surface;  // the image's pixels, for the surface presenter
};

OwnImage Own;

bool AttachRefused;

int OnAttachError(Display*, XErrorEvent*) {
  AttachRefused = true;
  return 0;
}

// A server elsewhere (or one refusing our segment) answers the attach with an error,
// which is no failure of the program: the image then goes by plain requests.
bool AttachSegment() {
  XSync(Own.Connection, False);
  AttachRefused = false;
  const auto Previous = XSetErrorHandler(OnAttachError);
  const bool Sent = XShmAttach(Own.Connection, &Own.Segment);
  XSync(Own.Connection, False);
  XSetErrorHandler(Previous);
  return Sent && !AttachRefused;
}

// Until the server has read the shared pixels put last, the image is not written.
void AwaitPuts() {
  if (!Own.PutPending) return;
  Own.PutPending = false;
  bool Done = false;
  XEvent Event;
  for (int N = XEventsQueued(Own.Connection, QueuedAfterReading); N > 0; --N) {
    XNextEvent(Own.Connection, &Event);
    Done = Done || Event.type == Own.CompletionType;
  }
  if (Done) return;
  // Not come yet: the server has read them once it answers.
  XSync(Own.Connection, False);
  for (int N = XEventsQueued(Own.Connection, QueuedAlready); N > 0; --N) XNextEvent(Own.Connection, &Event);
}

void FreeImage() {
  AwaitPuts();
  if (Own.Surface) SDL_FreeSurface(Own.Surface);
  Own.Surface = nullptr;
  if (!Own.Image) return;
  if (Own.Shared) {
    XShmDetach(Own.Connection, &Own.Segment);
    XSync(Own.Connection, False);
    shmdt(Own.Segment.shmaddr);
    Own.Image->data = nullptr;  // not Xlib's to free
  }
  XDestroyImage(Own.Image);  // frees a plain image's pixels too
  Own.Image = nullptr;
  Own.Shared = false;
}

bool MakeSharedImage(int W, int H) {
  Own.Image = XShmCreateImage(Own.Connection, Own.Kind, Own.Depth, ZPixmap, nullptr, &Own.Segment, W, H);
  if (!Own.Image) return false;
  Own.Segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(Own.Image->bytes_per_line) * H, IPC_CREAT | 0600);
  void* Memory = Own.Segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(Own.Segment.shmid, nullptr, 0);
  if (Memory != reinterpret_cast<void*>(-1)) {
    Own.Segment.shmaddr = Own.Image->data = static_cast<char*>(Memory);
    Own.Segment.readOnly = False;
    if (AttachSegment()) {
      // Gone with the last detach, so a killed program leaves no segment behind.
      shmctl(Own.Segment.shmid, IPC_RMID, nullptr);
      Own.Shared = true;
      return true;
    }
    shmdt(Memory);
  }
  if (Own.Segment.shmid >= 0) shmctl(Own.Segment.shmid, IPC_RMID, nullptr);
  Own.Image->data = nullptr;
  XDestroyImage(Own.Image);
  Own.Image = nullptr;
  Own.TryShared = false;
  return false;
}

bool MakePlainImage(int W, int H) {
  Own.Image = XCreateImage(Own.Connection, Own.Kind, Own.Depth, ZPixmap, 0, nullptr, W, H, 32, 0);
  if (!Own.Image) return false;
  Own.Image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(Own.Image->bytes_per_line), H));
  if (!Own.Image->data) {
    XDestroyImage(Own.Image);
    Own.Image = nullptr;
    return false;
  }
  return true;
}

// An image of the window's size whose pixels are 16 or 32 bits in this machine's
// byte order, as the presenter writes them.
bool MakeImage(int W, int H) {
  if (!(Own.TryShared && MakeSharedImage(W, H)) && !MakePlainImage(W, H)) return false;
  const int Native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (Own.Shared && Own.Image->byte_order != Native) {
    // The server reads shared pixels as they lie; plain requests are reordered by Xlib.
    FreeImage();
    Own.TryShared = false;
    if (!MakePlainImage(W, H)) return false;
  }
  Own.Image->byte_order = Native;
  const int Bits = Own.Image->bits_per_pixel;
  if (Bits != 16 && Bits != 32) {
    FreeImage();
    return false;
  }
  // SDL has no format for these channels: the surface is only the 16- or 32-bit
  // store; the presenter packs its pixels by the visual's masks.
  Own.Surface = SDL_CreateRGBSurfaceWithFormatFrom(Own.Image->data, W, H, Bits, Own.Image->bytes_per_line,
                                                   Bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
  if (!Own.Surface) {
    FreeImage();
    return false;
  }
  return true;
}

}  // namespace

bool OpenX11Image(SDL_Window* Shown, PixelLayout& Layout) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(Shown, &Info) || Info.subsystem != SDL_SYSWM_X11) return false;
  XWindowAttributes Attributes;
  if (!XGetWindowAttributes(Info.info.x11.display, Info.info.x11.window, &Attributes)) return false;
  const Visual* Kind = Attributes.visual;
  // A DirectColor window's colour map is SDL's identity ramp, so both take the pixels as they are.
  if (Kind->c_class != TrueColor && Kind->c_class != DirectColor) return false;
  if (!PixelLayoutFromMasks(Attributes.depth > 16 ? 4 : 2, static_cast<uint32_t>(Kind->red_mask),
                            static_cast<uint32_t>(Kind->green_mask), static_cast<uint32_t>(Kind->blue_mask), 0,
                            Layout)) {
    return false;
  }
  Own = OwnImage{};
  Own.Shown = Shown;
  Own.Connection = XOpenDisplay(DisplayString(Info.info.x11.display));
  Own.OwnConnection = Own.Connection != nullptr;
  if (!Own.Connection) Own.Connection = Info.info.x11.display;
  Own.Target = Info.info.x11.window;
  Own.Kind = Attributes.visual;
  Own.Depth = Attributes.depth;
  Own.TryShared = XShmQueryExtension(Own.Connection);
  if (Own.TryShared) Own.CompletionType = XShmGetEventBase(Own.Connection) + ShmCompletion;
  Own.Context = XCreateGC(Own.Connection, Own.Target, 0, nullptr);
  if (X11ImageSurface()) return true;
  CloseX11Image();
  return false;
}

SDL_Surface* X11ImageSurface() {
  AwaitPuts();
  int W = 0, H = 0;
  if (!X11WindowSize(W, H)) SDL_GetWindowSize(Own.Shown, &W, &H);  // X11 windows count in pixels
  if (Own.Surface && Own.Surface->w == W && Own.Surface->h == H) return Own.Surface;
  FreeImage();
  if (W <= 0 || H <= 0 || !MakeImage(W, H)) return nullptr;
  return Own.Surface;
}

void PutX11Image(const SDL_Rect* Rects, int Count) {
  if (!Own.Image) return;
  // On SDL's connection (no second one to be had) the next frame waits for the server here.
  const bool Await = Own.Shared && Own.OwnConnection;
  for (int I = 0; I < Count; ++I) {
    const SDL_Rect& R = Rects[I];
    if (Own.Shared) {
      XShmPutImage(Own.Connection, Own.Target, Own.Context, Own.Image, R.x, R.y, R.x, R.y,
                   static_cast<unsigned>(R.w), static_cast<unsigned>(R.h), Await && I == Count - 1);
    } else {
      XPutImage(Own.Connection, Own.Target, Own.Context, Own.Image, R.x, R.y, R.x, R.y,
                static_cast<unsigned>(R.w), static_cast<unsigned>(R.h));
    }
  }
  if (Own.Shared && !Await) {
    XSync(Own.Connection, False);
  } else {
    XFlush(Own.Connection);
    Own.PutPending = Await && Count > 0;
  }
}

void CloseX11Image() {
  if (!Own.Connection) return;
  FreeImage();
  if (Own.Context) XFreeGC(Own.Connection, Own.Context);
  if (Own.OwnConnection) XCloseDisplay(Own.Connection);
  Own = OwnImage{};
}
