// SPDX-License-Identifier: MIT
// The frame loop and the motion model; the commands are in commands.h.
#pragma once

#include <cstdint>

#include "model/types.h"

constexpr uint16_t FramePause = 100;  // milliseconds

// a..z become A..Z; every other code passes unchanged.
uint8_t UpperCase(uint8_t Code);
void AdvanceMotion();

// A frame is its work up to the pause, the pause, and the erase after it; callers
// that time the work alone (benchmarks) call the two halves without the pause.
void DrawFrame();
void EraseFrame();
