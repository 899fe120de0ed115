// SPDX-License-Identifier: MIT
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host.h"

// StartRuntime is in os_posix.cpp or os_win32.cpp.

void Halt(int Code) {
  std::fflush(stdout);
  const HostInterface& Host = CurrentHost();
  Host.Exit(Code);
  // A host's Exit must not return: the program would run on past its end.
  std::fprintf(stderr, "the %s host's Exit(%d) returned\n", Host.Name, Code);
  std::abort();
}

void RunError(uint16_t Number, ErrorSite Where) {
  std::printf("Runtime error %03u at %04X:%04X.\r\n", static_cast<unsigned>(Number),
              static_cast<unsigned>(Where.Unit), static_cast<unsigned>(Where.Site));
  Halt(Number);
}

int32_t TruncToInt32(Real Value, ErrorSite Where) {
  // Decided before converting: out-of-range conversion is undefined behaviour.
  if (!(Value > -2147483649.0 && Value < 2147483648.0)) RunError(ConversionRangeError, Where);
  return static_cast<int32_t>(Value);
}

void HostFailure(const char* Why) {
  const HostInterface& Host = CurrentHost();
  constexpr char Prefix[] = "Velmora: ";
  Host.ConsoleWrite(Prefix, sizeof Prefix - 1);
  std::size_t Length = 0;
  while (Why[Length] != '\0') ++Length;
  Host.ConsoleWrite(Why, Length);
  Host.ConsoleWrite("\r\n", 2);
  Halt(HostFailureExit);
}
