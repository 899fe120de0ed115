// SPDX-License-Identifier: MIT
// The program's commands, each written once: the key code it acts on, what it does,
// and how a controller or an on-screen key reaches it. Adding a command is a row of
// the table in commands.cpp; the pads and the page's on-screen keys take it from there.
#pragma once

#include <cstdint>
#include <span>

#include "model/types.h"
#include "platform/pad.h"

struct AnimationState;

constexpr Real DriftChange = 0.025;
constexpr Real SpinChange = 0.05;
constexpr Real RadiusChange = 0.005;

struct Command {
  enum class Does : uint8_t { Add, Freeze, Quit, Break };
  uint8_t Code;  // the key code, upper case (0 for the break key, which the console takes)
  Does What;
  Real AnimationState::*Field;  // Add: the value it adds Amount to
  Real Amount;
  PadCommand Pad;  // its on-screen key, the key a pad types for it, its controller inputs
};

// The pads' view of the same table, for UsePadCommands.
std::span<const PadCommand> ProgramPadCommands();

// Acts on one upper-cased key code; a code that is no command changes nothing.
void ApplyKeyCommand(uint8_t Code);
