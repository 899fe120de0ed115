// SPDX-License-Identifier: MIT
// The host interface: everything the platform layer needs from the machine it
// runs on. A backend is a folder, src/hosts/<name>/, whose one state struct and
// functions fill in a HostInterface. Key codes, the key queue, text decoding, the
// palette, Delay and all drawing are written once, here and above this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"
#include "platform/raster.h"

struct Rgb {
  uint8_t R, G, B;
};

// Where a backend delivers what happened since the last poll.
struct HostEventSink {
  void (*KeyDown)(PhysicalKey Key, uint8_t Modifiers);
  void (*Character)(char32_t Character);  // text input, after its key-down
  void (*Break)();                        // the user's break key (Ctrl+Break)
  void (*CloseRequested)();               // the window's close button
  void (*DisplayLost)(const char* Why);   // the window system went away
};

// Where the drawing since the last present may have changed the frame: the rectangles
// around what each line, fill and text call touched, in the order drawn. A few at most:
// past Capacity a new one is merged into the one it grows least.
struct DrawnArea {
  static constexpr int Capacity = 8;
  PixelRect Rects[Capacity];
  int Count = 0;
};
// Adds R (cut to nothing when empty); one already inside another is not added twice.
void AddDrawn(DrawnArea& Area, const PixelRect& R);

struct HostInterface {
  const char* Name;  // for the platform's own failure reports
  // Is there a display a person can see? Must not change what is shown.
  bool (*Detect)();
  // Opens the Width x Height screen; false when the window system refuses.
  bool (*OpenScreen)(int Width, int Height, const char* Title);
  // Shows the indexed framebuffer through the palette's first Colors entries (1 to
  // 256); a pixel value past them shows as colour 0. PackPalette does that mapping.
  // Only pixels inside Drawn differ from the frame presented before; ShownFrame finds
  // which.
  void (*Present)(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn);
  // Never blocks.
  void (*PollEvents)(const HostEventSink& Sink);
  // Monotonic microseconds, so a pause can end on its deadline rather than up to a
  // millisecond after it.
  uint64_t (*TicksUs)();
  // Sleeps up to Microseconds, never past them by more than the host must; may
  // return early when events arrive. A pause is one call (more only when input wakes
  // it), so its start is where a host does its own chores, out of the frames' way.
  void (*SleepUs)(uint32_t Microseconds);
  // For a program whose frames would show the same picture until input comes: sleeps
  // until input may have arrived (a key, a window event, a controller plugged in) or
  // the host's own longest idle wait passed, and returns true; false at once where
  // it cannot wait so now (a controller open, read only by polling), and the program
  // paces as usual. Null: never.
  bool (*WaitForInput)();
  // Text for the person at the console (failure lines, "^C").
  void (*ConsoleWrite)(const char* Bytes, std::size_t Length);
  void (*CloseScreen)();
  // Ends the process; must not return.
  void (*Exit)(int Code);
};

// A backend whose Detect or OpenScreen failed for want of memory says so here, so
// opening graphics reports "not enough memory" instead of a refused window.
void ReportHostOutOfMemory();
// True once after ReportHostOutOfMemory.
bool TakeHostOutOfMemory();

void UseHost(const HostInterface& Host);
const HostInterface& CurrentHost();

// Writes to the controlling terminal, or to standard error when there is none.
// Backends that have a terminal use it as their ConsoleWrite.
void WriteToTerminal(const char* Bytes, std::size_t Length);
