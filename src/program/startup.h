// SPDX-License-Identifier: MIT
// Start-up and shutdown: the whole program once a host is chosen.
#pragma once

#include <cstdint>

// Everything before the first frame: detection, InitGraph, the state's first values,
// the panel. The failure paths end the process with their exit code.
void StartProgram();

// Closes graphics and ends the process with 0.
[[noreturn]] void EndProgram();

// The frame loop's body, for hosts whose event loop may not block (a web page) and
// for RunProgram: erases the frame before (none after StartProgram), ends the program
// once ESC was read, draws the next frame and shows it. Returns the host tick
// (microseconds) at which that frame's pause ends; the next step must wait for it.
uint64_t StepProgram();

// True when the last step was left out, having nothing to draw: then every step after
// it is left out too until an input arrives (a key, a break, a controller or an
// on-screen key), so a host that runs the steps from its own event loop may let their
// pauses pass without running them until then.
bool LastStepLeftOut();

// StartProgram, then StepProgram and its pause until ESC. Never returns; the process
// ends with the exit code of the path taken.
[[noreturn]] void RunProgram();
