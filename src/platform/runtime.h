// SPDX-License-Identifier: MIT
// Run-time support: process end, run-time errors, and the checked arithmetic the
// drawing relies on.
#pragma once

#include <cstdint>

#include "platform/real.h"

constexpr uint16_t RealOverflowError = 205;       // a Real result out of range
constexpr uint16_t ConversionRangeError = 207;    // a Real too large for a 32-bit integer

// Where a run-time error happened. The "address" in the error line is
// Unit:Site, both in hex: the unit that raised it and a fixed site number within it,
// so the same fault always reports the same address.
struct ErrorSite {
  uint16_t Unit;
  uint16_t Site;
};

// Installs the handlers that turn Ctrl-C from outside into an orderly end.
void StartRuntime();

// Ends the process with Code. Standard output is flushed first.
[[noreturn]] void Halt(int Code);

// Writes "Runtime error NNN at UUUU:SSSS." and ends the process with Number.
[[noreturn]] void RunError(uint16_t Number, ErrorSite Where);

// Real result of an operation: overflow (an infinite result) ends the run with 205.
inline Real CheckReal(Real Value, ErrorSite Where) {
  if (Value - Value != 0.0) RunError(RealOverflowError, Where);  // inf or NaN
  return Value;
}

// Truncation toward zero to 32 bits; out of range ends the run with 207.
int32_t TruncToInt32(Real Value, ErrorSite Where);

// Exit code when the window system fails under the running program (the display
// went away, or it refused the window): distinct from every code of the program's own.
constexpr int HostFailureExit = 69;

// Writes "Velmora: " + Why as one console line and ends the process with HostFailureExit.
[[noreturn]] void HostFailure(const char* Why);
