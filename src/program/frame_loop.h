// SPDX-License-Identifier: MIT
// The frame loop, the key commands and the motion model.
#pragma once

#include <cstdint>

#include "model/types.h"

constexpr Real DriftStep = 0.025;
constexpr Real SpinStep = 0.05;
constexpr Real RadiusChange = 0.005;
constexpr uint16_t FramePause = 100;  // milliseconds

// a..z become A..Z; every other code passes unchanged.
uint8_t UpperCase(uint8_t Code);
void ApplyKeyCommand(uint8_t Code);
void AdvanceMotion();

// A frame is its work up to the pause, the pause, and the erase after it; callers
// that time the work alone (benchmarks) call the two halves without the pause.
void DrawFrame();
void EraseFrame();
