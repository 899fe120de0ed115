// The host interface: everything the platform layer needs from the machine it
// runs on. A backend is one file, host_<name>.cpp, that fills in a HostInterface.
// Key codes, the key queue, Delay and all drawing are written once, above this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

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

struct HostInterface {
  const char* Name;
  // Is there a display a person can see? Must not change what is shown.
  bool (*Detect)();
  // Opens the Width x Height screen; false when the window system refuses.
  bool (*OpenScreen)(int Width, int Height, const char* Title);
  // Shows the indexed framebuffer through the palette.
  void (*Present)(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette);
  // Never blocks.
  void (*PollEvents)(const HostEventSink& Sink);
  // Monotonic milliseconds.
  uint64_t (*Ticks)();
  // Sleeps up to Milliseconds; may return early when events arrive.
  void (*Sleep)(uint32_t Milliseconds);
  // Text for the person at the console (failure lines, "^C").
  void (*ConsoleWrite)(const char* Bytes, std::size_t Length);
  void (*CloseScreen)();
  // Ends the process; must not return.
  void (*Exit)(int Code);
};

void UseHost(const HostInterface& Host);
const HostInterface& CurrentHost();

// Writes to the controlling terminal, or to standard error when there is none.
// Backends that have a terminal use it as their ConsoleWrite.
void WriteToTerminal(const char* Bytes, std::size_t Length);
