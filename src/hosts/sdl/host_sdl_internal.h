// SPDX-License-Identifier: MIT
// What the window backend's files share: the X11 error handling and the way a
// failure is reported while the backend may have standard error redirected.
#pragma once

#include <SDL.h>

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
// True once after the watched window was destroyed by someone else.
bool TakeX11WindowDestroyed();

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
