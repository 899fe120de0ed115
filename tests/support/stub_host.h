// SPDX-License-Identifier: MIT
// The one stub host, for the tests, fuzz targets and benchmarks that drive the
// platform below the headless host: a display that opens and shows nothing, no
// input, a clock that stands still, and an exit that aborts (a host's Exit must not
// return). Each names only the members it is about:
//   const HostInterface PadHost = StubHost{.Name = "pad", .PollEvents = Poll, .Exit = Throw};
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/host.h"

struct StubHost {
  const char* Name = "stub";
  bool (*Detect)() = [] { return true; };
  ScreenOpening (*OpenScreen)(int Width, int Height, const char* Title) = [](int, int, const char*) {
    return ScreenOpening::Opened;
  };
  void (*Present)(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn) = [](const uint8_t*, int, int, const Rgb*, int, const DrawnArea&) {};
  void (*PollEvents)(const HostEventSink& Sink) = [](const HostEventSink&) {};
  uint64_t (*TicksUs)() = [] { return uint64_t{0}; };
  void (*SleepUs)(uint32_t Microseconds) = [](uint32_t) {};
  bool (*WaitForInput)() = nullptr;
  void (*ConsoleWrite)(const char* Bytes, std::size_t Length) = [](const char*, std::size_t) {};
  void (*CloseScreen)() = [] {};
  void (*Exit)(int Code) = [](int) { std::abort(); };

  constexpr operator HostInterface() const {
    return {.Name = Name, .Detect = Detect, .OpenScreen = OpenScreen, .Present = Present,
            .PollEvents = PollEvents, .TicksUs = TicksUs, .SleepUs = SleepUs,
            .WaitForInput = WaitForInput, .ConsoleWrite = ConsoleWrite, .CloseScreen = CloseScreen, .Exit = Exit};
  }
};
// A member added to HostInterface must be added here too.
static_assert(sizeof(StubHost) == sizeof(HostInterface));
