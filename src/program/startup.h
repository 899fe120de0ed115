// SPDX-License-Identifier: MIT
// Start-up and shutdown: the whole program once a host is chosen.
#pragma once

#include <cstdint>

// Everything before the first frame: detection, InitGraph, the state's first values,
// the panel, the frame loop afresh. The failure paths end the process with their exit code.
void StartProgram();

// Closes graphics and ends the process with 0.
[[noreturn]] void EndProgram();

// StartProgram, RunFrameLoop, EndProgram. Never returns; the process ends with the
// exit code of the path taken.
[[noreturn]] void RunProgram();
