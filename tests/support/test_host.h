// Small fixtures shared by the unit tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "main/state.h"
#include "platform/host.h"

// A host that does nothing but end the process, for code run inside death tests.
inline const HostInterface& ExitOnlyHost() {
  static const HostInterface Host{
      "exit-only", [] { return false; },
      [](int, int, const char*) { return false; },
      [](const uint8_t*, int, int, const Rgb*, int) {},
      [](const HostEventSink&) {},
      [] { return uint64_t{0}; },
      [](uint32_t) {},
      [](const char*, std::size_t) {},
      [] {},
      [](int Code) { _exit(Code); }};
  return Host;
}

// Standard output into standard error, so a death test's matcher sees it.
inline void StdoutToStderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Renders a region of an indexed picture as text: '.' for 0, '#' for MaxColor,
// the hex digit of any other colour.
inline std::string AsciiPicture(const uint8_t* Pixels, int Width, int X0, int Y0, int X1,
                                int Y1) {
  std::string Out;
  for (int Y = Y0; Y <= Y1; ++Y) {
    for (int X = X0; X <= X1; ++X) {
      const uint8_t C = Pixels[Y * Width + X];
      Out += C == 0 ? '.' : C == 15 ? '#' : "0123456789ABCDEF"[C & 15];
    }
    Out += '\n';
  }
  return Out;
}
