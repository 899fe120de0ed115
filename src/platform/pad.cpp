// SPDX-License-Identifier: MIT
#include "platform/pad.h"

#include <algorithm>
#include <cassert>

#include "platform/crt.h"

namespace {

using enum PadButton;

std::span<const PadCommand> Commands;

constexpr int StickUp = PadInput(PadStick::Up), StickDown = PadInput(PadStick::Down),
              StickLeft = PadInput(PadStick::Left), StickRight = PadInput(PadStick::Right);
constexpr int In(PadButton Button) { return PadInput(Button); }

constexpr uint32_t CommandBit(int Command) { return uint32_t{1} << Command; }

// The key a command stands for, as a keyboard would send it, counted towards the
// moment the program will have read it (the queue drops what does not fit, so no
// more than it holds is owed).
void Deliver(PadGroup& Group, int Command, uint64_t Now, const HostEventSink& Sink) {
  const PadKey& Key = Commands[static_cast<std::size_t>(Command)].Key;
  if (IsBreakKey(Key)) {
    Sink.Break();
    return;
  }
  Group.ReadBy =
      std::min(std::max(Group.ReadBy, Now) + PadRepeatPeriodMs, Now + KeyQueueCapacity * PadRepeatPeriodMs);
  Sink.KeyDown(Key.Key, Key.Modifiers);
  if (Key.Text) Sink.Character(Key.Text);
}

// The break happens once per press; everything else repeats, as keys do.
bool Repeats(int Command) { return !IsBreakKey(Commands[static_cast<std::size_t>(Command)].Key); }

// The command an input going down with Buttons held stands for, plus 1 (0: none):
// a binding that needs buttons held first, so Back+Start is not Start.
int8_t CommandFor(int Input, uint32_t Buttons) {
  for (bool WithHeld : {true, false}) {
    for (std::size_t C = 0; C < Commands.size(); ++C) {
      for (const PadBinding& B : Commands[C].Bindings) {
        if (B.Input == Input && (B.With != 0) == WithHeld && (Buttons & B.With) == B.With) {
          return static_cast<int8_t>(C + 1);
        }
      }
    }
  }
  return 0;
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
    if (Held(Pad.Inputs, I) && Pad.Latched[I]) Active |= CommandBit(Pad.Latched[I] - 1);
  }
  const uint32_t Pressed = Active & ~Pad.Active;
  Pad.Active = Active;
  if (Pressed) Group.NextRepeat = Now + PadRepeatDelayMs;
  for (int C = 0; C < PadMaxCommands; ++C) {
    if ((Pressed >> C) & 1) Deliver(Group, C, Now, Sink);
  }
}

bool ValidSource(int Source) { return Source >= 0 && Source < PadSourceCount; }

}  // namespace

void UsePadCommands(std::span<const PadCommand> Table) {
  assert(Table.size() <= PadMaxCommands && "a command is a bit of the pads' masks");
  Commands = Table;
}

std::span<const PadCommand> PadCommands() { return Commands; }

bool IsBreakKey(const PadKey& Key) { return Key.Key == PhysicalKey::Pause && (Key.Modifiers & ModCtrl); }

int PadCommandFromName(std::string_view Name) {
  for (std::size_t C = 0; C < Commands.size(); ++C) {
    if (!Name.empty() && Commands[C].Name == Name) return static_cast<int>(C);
  }
  return -1;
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

void HoldPadCommand(PadGroup& Group, int Source, int Command, bool Down, uint64_t Now,
                    const HostEventSink& Sink) {
  if (!ValidSource(Source) || Command < 0 || static_cast<std::size_t>(Command) >= Commands.size()) return;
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
  constexpr int Turns = PadSourceCount * PadMaxCommands;
  for (int Step = 0; Step < Turns; ++Step) {
    const int Turn = (Group.NextTurn + Step) % Turns;
    const int C = Turn % PadMaxCommands;
    if (!((Group.Sources[Turn / PadMaxCommands].Active >> C) & 1) || !Repeats(C)) continue;
    // One repeat per call: polls that come late (a busy machine, a page in the
    // background) must not release a burst of them.
    Group.NextRepeat += PadRepeatPeriodMs;
    if (Group.NextRepeat <= Now) Group.NextRepeat = Now + PadRepeatPeriodMs;
    Group.NextTurn = (Turn + 1) % Turns;
    Deliver(Group, C, Now, Sink);
    return;
  }
}

void ReleasePad(PadGroup& Group, int Source) {
  if (ValidSource(Source)) Group.Sources[Source] = PadState{};
}

bool PadsHoldNothing(const PadGroup& Group) {
  for (const PadState& Source : Group.Sources) {
    if (Source.Inputs || Source.Direct || Source.Active) return false;
  }
  return true;
}
