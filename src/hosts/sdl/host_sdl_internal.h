// SPDX-License-Identifier: MIT
// What the window backend's files share: its one state record, the functions each
// file offers the others, the X11 error handling, and the way a failure is reported
// while the backend may have standard error redirected.
//   host_sdl.cpp          the host's table, opening and closing the window
//   host_sdl_detect.cpp   finding a display: drivers, probing, memory
//   host_sdl_present.cpp  the two presenters, window surface and renderer
//   host_sdl_ximage.cpp   the window's own X image, its surface on X11
//   host_sdl_events.cpp   keys, pointer, controllers, window events
//   host_sdl_clock.cpp    the clock and the pause
//   host_sdl_x11.cpp, host_sdl_wayland.cpp  each window system's defences
#pragma once

#include <SDL.h>

#include <cstdint>

#include <string>

#include "platform/capture.h"
#include "platform/host.h"
#include "platform/pad.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"

// --- The state ---------------------------------------------------------------------

// More controllers than this are left alone until one of the open ones goes.
constexpr int MaxControllers = 4;
static_assert(MaxControllers <= PadSourceCount);

struct ControllerSlot {
  SDL_GameController* Handle;  // null: the slot is free
  SDL_JoystickID Id;
  PadReading Reading;
};

// The window's own surface: our own scaling, of what changed only.
struct SurfacePresenter {
  PixelLayout Layout;      // the surface's channel layout
  int SurfaceW, SurfaceH;  // its size at the last repaint
};

// SDL's renderer, where there is no window surface.
struct RendererPresenter {
  SDL_Renderer* Renderer;
  SDL_Texture* Texture;
  // The software renderer draws into the window's own surface, which keeps what a
  // present does not touch; other renderers' back buffers are lost on every present.
  bool KeepsPicture;
  int OutputW, OutputH;  // the renderer's output size at the last whole redraw
};

struct SdlState {
  bool VideoReady;
  bool Wayland;
  bool OutOfMemory;  // Detect found a display but had no memory to set it up
  int SavedStderr = -1;  // standard error while probing silences it
  bool ControllersTried;  // started in the first pause after a frame is shown
  bool ControllersReady;
  ControllerSlot Controllers[MaxControllers];
  PadGroup Pads;  // a source per controller slot
  SDL_Window* Window;
  bool UseSurface;  // the window's own surface, else the renderer; chosen at OpenScreen
  bool OwnImage;    // that surface is our X image, not SDL's
  SDL_Surface* VisibleView;  // SDL's surface cut to the window's real size, while that is smaller
  ShownFrame Shown;  // what the window shows, as the presenter's pixels; both presenters draw from it
  bool RepaintPending;  // the window was exposed or resized: repainted whole
  SurfacePresenter Surface;
  RendererPresenter Render;
  bool CursorShown;
  uint64_t CursorMovedAt;
  uint64_t WakeLateUs;   // how late the recent pauses' timers woke, smoothed
  uint64_t ReadAheadUs;  // how long the recent pauses' last reads of the display took, smoothed
  CaptureState Captures;  // F12's pictures and Shift+F12's recordings of what Shown holds
  std::string TitleShown;
};

extern SdlState Sdl;

// --- host_sdl_detect.cpp -------------------------------------------------------------

// The host's Detect: a display a person can see, set up for opening the window.
bool SdlDetect();
// Whether the call that just failed failed for want of memory.
bool SdlFailedForMemory(int Errno);
// Puts standard error back while probing has it silenced (before a failure line).
void SdlRestoreStderr();

// --- host_sdl_present.cpp ------------------------------------------------------------

// The path for the open window, chosen once: its own surface when it has one we can
// convert to, else the renderer. False when neither can be had.
bool SdlOpenPresenter();
void SdlClosePresenter();
// The host's Present.
void SdlPresent(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                const DrawnArea& Drawn);
// The whole window again: after an expose, a resize or a fullscreen change.
void SdlRedraw();
// The renderer's scaling for the window's size now.
void SdlFitPicture();

// The presenters themselves, on any surface or renderer (the tests give them ones
// without a window). The surface presenter takes 16- and 32-bit pixels of 5 to 10
// bits a channel.
bool SurfaceLayoutOf(const SDL_PixelFormat& Format, PixelLayout& Layout);
// Puts Pixels in Colors on Surface, converting and scaling only what Shown finds
// changed inside Drawn (all of it when Shown is not valid, the colours or the
// surface's size changed), and brings Shown up to date. Writes the window rectangles
// it changed to Out and returns how many.
constexpr int MaxSurfaceRects = ShownFrame::RectCapacity;
int PresentToSurface(ShownFrame& Shown, SurfacePresenter& Presenter, SDL_Surface* Surface, const uint8_t* Pixels,
                     const uint32_t (&Colors)[256], const DrawnArea& Drawn, SDL_Rect (&Out)[MaxSurfaceRects]);
// The whole surface from Shown: bars and picture.
void RepaintSurface(const ShownFrame& Shown, SurfacePresenter& Presenter, SDL_Surface* Surface);
// Takes Renderer (kept and destroyed by the presenter) for a Width x Height picture.
bool OpenRendererPresenter(RendererPresenter& Presenter, SDL_Renderer* Renderer, int Width, int Height);
void CloseRendererPresenter(RendererPresenter& Presenter);
void PresentThroughRenderer(ShownFrame& Shown, RendererPresenter& Presenter, const uint8_t* Pixels,
                            const uint32_t (&Colors)[256], const DrawnArea& Drawn);
void RedrawRenderer(RendererPresenter& Presenter);

// --- host_sdl_ximage.cpp -------------------------------------------------------------

// The window's own X image, its surface on X11 (SDL's waits for the server at every
// put, and there is none on 30-bit screens): Layout is the visual's. False when the
// window is no X11 window of a TrueColor or DirectColor visual the presenter can
// pack, or no image can be made.
bool OpenX11Image(SDL_Window* Shown, PixelLayout& Layout);
// The image as a surface of the window's size now (made anew after a resize), or null.
SDL_Surface* X11ImageSurface();
// Puts the image's Rects on the window; the next write into the image (X11ImageSurface)
// waits until the server has read them.
void PutX11Image(const SDL_Rect* Rects, int Count);
void CloseX11Image();

// --- host_sdl_events.cpp -------------------------------------------------------------

// The host's PollEvents.
void SdlPollEvents(const HostEventSink& Sink);
// Controllers already plugged in arrive as added events too, so one path serves both.
void SdlStartControllers();
void SdlStopControllers();
void SdlShowCursor(bool Shown);

// Runs a capture key, and puts the title that says whether it records on the window.
void SdlCaptureKey(CaptureKey Key);
void SdlShowCaptureTitle();

// --- host_sdl_clock.cpp --------------------------------------------------------------

// The host's TicksUs, SleepUs and WaitForInput.
uint64_t SdlTicksUs();
void SdlSleepUs(uint32_t Microseconds);
bool SdlWaitForInput();

// --- Failures and each window system's defences --------------------------------------

// Writes "Velmora: " + Why on the person's console and ends with the host failure
// code; usable while standard error is silenced for probing.
[[noreturn]] void SdlFailure(const char* Why);

// Xlib's handlers, installed before the first connection: a lost connection (also
// during SDL's set-up) ends with one line and 69 instead of Xlib's exit with 1; an
// error about the program's own window, destroyed by another client, is remembered
// so the window counts as closed; any other protocol error ends as a refusal.
void InstallX11Handlers();
// The window whose destruction counts as closing it; its background is made black,
// so the server paints it until the program does. False when it is no X11 window.
bool WatchX11Window(SDL_Window* Shown);
// Takes the X event SDL passes on: true when it tells of a new size of the watched window.
bool NoteX11Event(const SDL_SysWMmsg* Message);
// The watched window's size as the X server reports it; false without a watched window.
bool X11WindowSize(int& Width, int& Height);
// True once after the watched window was destroyed by someone else.
bool TakeX11WindowDestroyed();
// Sets the watched window's title as UTF-8, whatever the locale.
void SetX11Title(const char* Utf8);
// The watched window's connection to the X server, or -1.
int X11ConnectionDescriptor();
// Whether events from the X server wait in the connection's queue or on its socket (a
// reply awaited while the frame was shown may have brought some); reads without
// blocking. False without a watched window.
bool X11EventsWaiting();

// The Wayland path, where SDL crashes on some compositors (one without an input
// seat) and spins for ever when the compositor goes away while a window is made.
enum class WaylandProbe {
  Works,   // a compositor with a display
  Absent,  // nothing to connect to: no display
  Broken,  // SDL crashed, hung or was killed while setting up
};
// Sets SDL's Wayland driver up in a child process, so a crash there cannot take the
// program with it.
WaylandProbe ProbeWayland();
// While on, a crash signal ends the program with one line and the host failure code.
void GuardWaylandCrashes(bool On);
// Lists the descriptors open now, to find the compositor's connection among those
// opened after.
void NoteOpenDescriptors();
// Watches the connection SDL opened since NoteOpenDescriptors, from a thread of its
// own, so even a spin inside SDL ends with one line when the compositor goes away.
void WatchWaylandConnection();
// True when the watched connection has been cut by the compositor.
bool WaylandConnectionLost();
// The watched connection, or -1.
int WaylandConnectionDescriptor();
