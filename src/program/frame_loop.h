// SPDX-License-Identifier: MIT
// The frame loop and the motion model; the commands are in commands.h.
#pragma once

#include <cstdint>

#include "model/types.h"

#include "platform/crt.h"

constexpr uint16_t FramePause = FramePeriodMs;  // milliseconds

// a..z become A..Z; every other code passes unchanged.
uint8_t UpperCase(uint8_t Code);
void AdvanceMotion();

// A frame is its work up to the pause, the pause, and the erase after it; callers
// that time the work alone (benchmarks) call the two halves without the pause.
void DrawFrame();
void EraseFrame();

// No frame on the screen yet, no step left out: start-up's last step.
void StartFrameLoop();

struct FrameStep {
  bool Ended;          // ESC was read: the frame is erased, the program may end
  uint64_t PauseEnds;  // else the host tick (microseconds) at which its pause ends
};
// One pass of the loop, for RunFrameLoop and for hosts whose event loop may not block
// (a web page): erases the frame before (none after start-up), ends once ESC was read,
// draws the next frame and shows it. The next step must wait for PauseEnds.
FrameStep StepProgram();

// True when the last step was left out, having nothing to draw: then every step after
// it is left out too until an input arrives (a key, a break, a controller or an
// on-screen key), so a host that runs the steps from its own event loop may let their
// pauses pass without running them until then.
bool LastStepLeftOut();

// Steps and their pauses until ESC; returns with the last frame erased.
void RunFrameLoop();
