// SPDX-License-Identifier: MIT
// Template backend: a screen nobody sees, no input, the machine's own clock.
//  [X] Detect: always a display
//  [X] Screen: kept as its size only; Present shows nothing
//  [ ] Keyboard: no keys, so the program runs until Ctrl-C (exit 255)
//  [X] Clock: monotonic microseconds; the pause sleeps
//  [ ] Waiting for input: it cannot, so the program paces every frame
//  [ ] Console: nothing written
//  [X] Exit: ends the process at once
// A real backend fills in each [ ] and keeps all its state in the one struct below.

#include "hosts/template/host_template.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host.h"

namespace {

struct TemplateState {
  bool Open;
  int Width, Height;
};

TemplateState Template;

bool Detect() { return true; }

ScreenOpening OpenScreen(int Width, int Height, const char*) {
  Template = {true, Width, Height};
  return ScreenOpening::Opened;
}

// A real host packs the palette (pixel_layout.h) and puts what a ShownFrame finds
// changed (shown_frame.h) on its screen.
void Present(const uint8_t*, int, int, const Rgb*, int, const DrawnArea&) {}

// A real host hands each key-down, character, break and close to Sink here.
void PollEvents(const HostEventSink&) {}

uint64_t TicksUs() {
  const auto Now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Now).count());
}

void SleepUs(uint32_t Microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(Microseconds)); }

// A real host sleeps here until input may have come, where it can.
bool WaitForInput() { return false; }

void ConsoleWrite(const char*, std::size_t) {}

void CloseScreen() { Template = {}; }

void Exit(int Code) { std::_Exit(Code); }

}  // namespace

const HostInterface TemplateHost{
    .Name = "template",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .TicksUs = TicksUs,
    .SleepUs = SleepUs,
    .WaitForInput = WaitForInput,
    .ConsoleWrite = ConsoleWrite,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
