// SPDX-License-Identifier: MIT
#include "platform/pad.h"

#include <algorithm>
#include <array>

#include "platform/crt.h"

namespace {

using enum PadButton;

// The stick's directions follow the buttons in the input numbering.
constexpr int StickUp = static_cast<int>(Count), StickDown = StickUp + 1, StickLeft = StickUp + 2,
              StickRight = StickUp + 3;
constexpr int In(PadButton Button) { return static_cast<int>(Button); }

struct InputRow {
  int Input;
  uint32_t With;  // buttons that must be held as the input goes down; 0 for none
  PadCommand Command;
};

// The controller mapping. Rows are tried in order; the first whose input went down
// with its With buttons held gives the command, which stays with the input until
// it is let go.
constexpr InputRow InputTable[] = {
    {In(DpadUp), 0, PadCommand::Up},
    {In(DpadDown), 0, PadCommand::Down},
    {In(DpadLeft), 0, PadCommand::Left},
    {In(DpadRight), 0, PadCommand::Right},
    {StickUp, 0, PadCommand::Up},
    {StickDown, 0, PadCommand::Down},
    {StickLeft, 0, PadCommand::Left},
    {StickRight, 0, PadCommand::Right},
    {In(LeftShoulder), 0, PadCommand::Shrink},
    {In(RightShoulder), 0, PadCommand::Grow},
    {In(West), 0, PadCommand::Anticlockwise},  // X
    {In(North), 0, PadCommand::Clockwise},     // Y
    {In(East), 0, PadCommand::Clockwise},      // the right face button, opposite X
    {In(South), 0, PadCommand::Freeze},        // A
    {In(Start), PadBit(Back), PadCommand::Break},
    {In(Start), 0, PadCommand::Quit},
};

struct CommandRow {
  std::string_view Name;
  PadKey Key;
};

// What each command types, as the keyboard's key with its text: the letters and
// space come as text, like a typed key; + and - as the keypad's keys, whose codes
// need no text.
constexpr std::array<CommandRow, PadCommandCount> CommandTable = {{
    {"", {PhysicalKey::None, 0, 0}},
    {"U", {PhysicalKey::KeyU, 0, U'u'}},
    {"D", {PhysicalKey::KeyD, 0, U'd'}},
    {"L", {PhysicalKey::KeyL, 0, U'l'}},
    {"R", {PhysicalKey::KeyR, 0, U'r'}},
    {"F", {PhysicalKey::KeyF, 0, U'f'}},
    {"B", {PhysicalKey::KeyB, 0, U'b'}},
    {"+", {PhysicalKey::NumpadAdd, 0, U'+'}},
    {"-", {PhysicalKey::NumpadSubtract, 0, U'-'}},
    {"Space", {PhysicalKey::Space, 0, U' '}},
    {"ESC", {PhysicalKey::Escape, 0, 0}},
    {"Ctrl+Break", {PhysicalKey::Pause, ModCtrl, 0}},
}};

constexpr uint32_t CommandBit(PadCommand Command) { return uint32_t{1} << static_cast<int>(Command); }

// The key a command stands for, as a keyboard would send it, counted towards the
// moment the program will have read it (the queue drops what does not fit, so no
// more than it holds is owed).
void Deliver(PadGroup& Group, PadCommand Command, uint64_t Now, const HostEventSink& Sink) {
  if (Command == PadCommand::Break) {
    Sink.Break();
    return;
  }
  PadKey Key{};
  if (!PadCommandKey(Command, Key)) return;
  Group.ReadBy =
      std::min(std::max(Group.ReadBy, Now) + PadRepeatPeriodMs, Now + KeyQueueCapacity * PadRepeatPeriodMs);
  Sink.KeyDown(Key.Key, Key.Modifiers);
  if (Key.Text) Sink.Character(Key.Text);
}

// The break happens once per press; everything else repeats, as keys do.
bool Repeats(PadCommand Command) { return Command != PadCommand::Break; }

PadCommand CommandFor(int Input, uint32_t Buttons) {
  for (const InputRow& Row : InputTable) {
    if (Row.Input == Input && (Buttons & Row.With) == Row.With) return Row.Command;
  }
  return PadCommand::None;
}

// One direction of a stick axis, with hysteresis: held from PadStickPress out, let
// go only back within PadStickRelease.
bool StickHeld(bool WasHeld, int Outwards) {
  return WasHeld ? Outwards > PadStickRelease : Outwards >= PadStickPress;
}

bool Held(uint32_t Inputs, int Input) { return (Inputs >> Input) & 1; }

uint32_t InputsOf(const PadReading& Reading, uint32_t Was) {
  uint32_t Inputs = Reading.Buttons & ((uint32_t{1} << In(Count)) - 1);
  const int X = Reading.Axes[static_cast<int>(PadAxis::LeftX)];
  const int Y = Reading.Axes[static_cast<int>(PadAxis::LeftY)];
  const struct {
    int Input, Outwards;
  } Directions[] = {{StickUp, -Y}, {StickDown, Y}, {StickLeft, -X}, {StickRight, X}};
  for (const auto& D : Directions) {
    if (StickHeld(Held(Was, D.Input), D.Outwards)) Inputs |= uint32_t{1} << D.Input;
  }
  return Inputs;
}

// Recounts which commands a source holds; those that just became held are pressed.
void Settle(PadGroup& Group, PadState& Pad, uint64_t Now, const HostEventSink& Sink) {
  uint32_t Active = Pad.Direct;
  for (int I = 0; I < PadInputCount; ++I) {
    if (Held(Pad.Inputs, I)) Active |= CommandBit(Pad.Latched[I]);
  }
  Active &= ~CommandBit(PadCommand::None);
  const uint32_t Pressed = Active & ~Pad.Active;
  Pad.Active = Active;
  if (Pressed) Group.NextRepeat = Now + PadRepeatDelayMs;
  for (int C = 1; C < PadCommandCount; ++C) {
    if ((Pressed >> C) & 1) Deliver(Group, static_cast<PadCommand>(C), Now, Sink);
  }
}

bool ValidSource(int Source) { return Source >= 0 && Source < PadSourceCount; }

}  // namespace

std::string_view PadCommandName(PadCommand Command) {
  const auto Index = static_cast<std::size_t>(Command);
  return Index < CommandTable.size() ? CommandTable[Index].Name : std::string_view{};
}

PadCommand PadCommandFromName(std::string_view Name) {
  for (std::size_t I = 1; I < CommandTable.size(); ++I) {
    if (CommandTable[I].Name == Name) return static_cast<PadCommand>(I);
  }
  return PadCommand::None;
}

bool PadCommandKey(PadCommand Command, PadKey& Out) {
  if (Command == PadCommand::None || Command == PadCommand::Break) return false;
  const auto Index = static_cast<std::size_t>(Command);
  if (Index >= CommandTable.size()) return false;
  Out = CommandTable[Index].Key;
  return true;
}

void UpdatePad(PadGroup& Group, int Source, const PadReading& Reading, uint64_t Now,
               const HostEventSink& Sink) {
  if (!ValidSource(Source)) return;
  PadState& Pad = Group.Sources[Source];
  const uint32_t Inputs = InputsOf(Reading, Pad.Inputs);
  const uint32_t Down = Inputs & ~Pad.Inputs;
  for (int I = 0; I < PadInputCount; ++I) {
    if (Held(Down, I)) Pad.Latched[I] = CommandFor(I, Reading.Buttons);
  }
  Pad.Inputs = Inputs;
  Settle(Group, Pad, Now, Sink);
  RepeatPads(Group, Now, Sink);
}

void HoldPadCommand(PadGroup& Group, int Source, PadCommand Command, bool Down, uint64_t Now,
                    const HostEventSink& Sink) {
  if (!ValidSource(Source) || Command == PadCommand::None || static_cast<int>(Command) >= PadCommandCount) return;
  PadState& Pad = Group.Sources[Source];
  if (Down) {
    Pad.Direct |= CommandBit(Command);
  } else {
    Pad.Direct &= ~CommandBit(Command);
  }
  Settle(Group, Pad, Now, Sink);
  RepeatPads(Group, Now, Sink);
}

void RepeatPads(PadGroup& Group, uint64_t Now, const HostEventSink& Sink) {
  // Half a period of slack, so a poll that comes a little early still gets its turn.
  if (Now < Group.NextRepeat || Now + PadRepeatPeriodMs / 2 < Group.ReadBy) return;
  // Every source's held commands take turns, starting after the one repeated last.
  constexpr int Turns = PadSourceCount * PadCommandCount;
  for (int Step = 1; Step <= Turns; ++Step) {
    const int Turn = (Group.LastTurn + Step) % Turns;
    const int C = Turn % PadCommandCount;
    const auto Command = static_cast<PadCommand>(C);
    if (!((Group.Sources[Turn / PadCommandCount].Active >> C) & 1) || !Repeats(Command)) continue;
    // One repeat per call: polls that come late (a busy machine, a page in the
    // background) must not release a burst of them.
    Group.NextRepeat += PadRepeatPeriodMs;
    if (Group.NextRepeat <= Now) Group.NextRepeat = Now + PadRepeatPeriodMs;
    Group.LastTurn = Turn;
    Deliver(Group, Command, Now, Sink);
    return;
  }
}

void ReleasePad(PadGroup& Group, int Source) {
  if (ValidSource(Source)) Group.Sources[Source] = PadState{};
}
