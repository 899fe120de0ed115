// SPDX-License-Identifier: MIT
// The host interface: everything the platform layer needs from the machine it
// runs on. A backend is a folder, src/hosts/<name>/, whose one state struct and
// functions fill in a HostInterface; src/hosts/template/ is the smallest that builds.
// Key codes, the key queue, the palette, Delay and all drawing are written once,
// here and above this.
//
// What a host must do:
//  - report each key press as a PhysicalKey with the modifiers held (ModShift,
//    ModCtrl, ModAlt, ModNumLock) through Sink.KeyDown, tracking the modifiers itself;
//    an auto-repeat of a held key is one more key-down, as a PC keyboard types it;
//  - make text for letters: the characters a press types go to Sink.Character after
//    its key-down (DeliverUtf8 or DeliverUtf16 in text_input.h decode them);
//  - never make PC key codes: keys.cpp does that for everyone;
//  - give its break key to Sink.Break, a close button to Sink.CloseRequested and a
//    lost display to Sink.DisplayLost, each at the next PollEvents.
// What a host may rely on:
//  - one thread calls it;
//  - Present and CloseScreen come only while a screen it opened is open;
//  - the program ends through Exit, except on Ctrl-C or Ctrl-Break from the console:
//    then the operating system's interrupt ends the process at once, without Exit and
//    without CloseScreen (the program registers no clean-up hook). So a host must hold
//    nothing that the operating system does not release when the process ends: no
//    changed display mode, no file to delete, no terminal left in raw mode.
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

// What opening the screen came to. Out of memory is its own answer, so graphics
// reports "not enough memory" rather than a refused window.
enum class ScreenOpening { Opened, Refused, OutOfMemory };

struct HostInterface {
  const char* Name;  // for the platform's own failure reports
  // Is there a display a person can see? Must not change what is shown.
  bool (*Detect)();
  // Opens the Width x Height screen: Refused when the window system refuses,
  // OutOfMemory when it (or Detect before it) failed for want of memory.
  ScreenOpening (*OpenScreen)(int Width, int Height, const char* Title);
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
  // Ends the process; must not return. Not called on an interrupt from the console.
  void (*Exit)(int Code);
};

void UseHost(const HostInterface& Host);
const HostInterface& CurrentHost();

// Writes to the controlling terminal, or to standard error when there is none.
// Backends that have a terminal use it as their ConsoleWrite.
void WriteToTerminal(const char* Bytes, std::size_t Length);
