// SPDX-License-Identifier: MIT
#include "program/commands.h"

#include <array>

#include "model/state.h"

namespace {

using enum PadButton;
using Does = Command::Does;

// Turns key codes into changes of the shared State, driven by one table. ApplyKeyCommand searches
// the rows for a code and adds to the field the row points at, or changes a flag; the frame loop
// acts on the result when it next moves the star or checks for the end. The same rows supply the
// pad bindings, which PadTable copies out at compile time for ProgramPadCommands to lend.
constexpr uint8_t Esc = 27;
constexpr PadBinding Stick(PadStick Direction) { return {PadInput(Direction)}; }
// With takes bits made by PadBit: the break row names Back there beside Start, which alone is the
// ESC row's button.
constexpr PadBinding Button(PadButton B, uint32_t With = 0) { return {PadInput(B), With}; }

// Letters and space come from a pad as their key with its text, like a typed key; +
// and - as the keypad's keys, whose codes need no text. Keys pressed at once are sent,
// and the page shows its keys, in this order.
constexpr Command Commands[] = {
    {'U', Does::Add, &AnimationState::DY, -DriftChange,
     {"U", {PhysicalKey::KeyU, 0, U'u'}, {Button(DpadUp), Stick(PadStick::Up)}, PadPlace::CrossUp}},
    {'D', Does::Add, &AnimationState::DY, DriftChange,
     {"D", {PhysicalKey::KeyD, 0, U'd'}, {Button(DpadDown), Stick(PadStick::Down)}, PadPlace::CrossDown}},
    {'L', Does::Add, &AnimationState::DX, -DriftChange,
     {"L", {PhysicalKey::KeyL, 0, U'l'}, {Button(DpadLeft), Stick(PadStick::Left)}, PadPlace::CrossLeft}},
    {'R', Does::Add, &AnimationState::DX, DriftChange,
     {"R", {PhysicalKey::KeyR, 0, U'r'}, {Button(DpadRight), Stick(PadStick::Right)}, PadPlace::CrossRight}},
    // Y, and the right face button opposite X.
    {'F', Does::Add, &AnimationState::Spin, SpinChange,
     {"F", {PhysicalKey::KeyF, 0, U'f'}, {Button(North), Button(East)}, PadPlace::Keys}},
    {'B', Does::Add, &AnimationState::Spin, -SpinChange,
     {"B", {PhysicalKey::KeyB, 0, U'b'}, {Button(West)}, PadPlace::Keys}},
    {'+', Does::Add, &AnimationState::RadiusStep, RadiusChange,
     {"+", {PhysicalKey::NumpadAdd, 0, U'+'}, {Button(RightShoulder)}, PadPlace::Keys}},
    {'-', Does::Add, &AnimationState::RadiusStep, -RadiusChange,
     {"-", {PhysicalKey::NumpadSubtract, 0, U'-'}, {Button(LeftShoulder)}, PadPlace::Keys}},
    {' ', Does::Freeze, nullptr, 0.0, {"Space", {PhysicalKey::Space, 0, U' '}, {Button(South)}, PadPlace::Wide}},
    {Esc, Does::Quit, nullptr, 0.0, {"ESC", {PhysicalKey::Escape, 0, 0}, {Button(Start)}, PadPlace::Apart}},
    {0, Does::Break, nullptr, 0.0,
     {"Ctrl+Break", {PhysicalKey::Pause, ModCtrl, 0}, {Button(Start, PadBit(Back))}, PadPlace::Keys}},
};

constexpr auto PadTable = [] {
  std::array<PadCommand, std::size(Commands)> Out{};
  for (std::size_t I = 0; I < Out.size(); ++I) Out[I] = Commands[I].Pad;
  return Out;
}();
static_assert(PadTable.size() <= PadMaxCommands);

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const PadCommand> ProgramPadCommands() { return PadTable; }

void ApplyKeyCommand(uint8_t Code) {
  for (const Command& C : Commands) {
    // Code 0 marks the break row, which is passed over here, so a key code of 0 changes nothing.
    if (C.Code != Code || C.What == Does::Break) continue;
    switch (C.What) {
      case Does::Add: {
        // For 'U' this is State.DY, so one press from 0.0 gives -0.025 and the next -0.05; nothing
        // limits the sum.
        Real& Field = State.*C.Field;
        Field = Field + C.Amount;
        break;
      }
      case Does::Freeze: State.ValuesFrozen = !State.ValuesFrozen; break;
      case Does::Quit: State.QuitRequested = true; break;
      case Does::Break: break;
    }
    return;
  }
}
