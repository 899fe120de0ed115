// SPDX-License-Identifier: MIT
// Game controllers and on-screen keys, written once for every host: auto-repeat
// while an input is held, and what each input stands for, from the commands the
// program hands over at start-up (UsePadCommands): their on-screen key names, the
// key each types and the controller inputs bound to them. A host reads its
// controllers in its own order, maps that onto PadButton with a table of its own, and
// hands the readings to UpdatePad; on-screen keys go to HoldPadCommand.
// All of a host's sources share one PadGroup, so their repeats take turns.
// What comes out is what a keyboard gives: the key-down, then its text (or Break),
// through the host's event sink, so the key queue's rules hold unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/crt.h"
#include "platform/host.h"
#include "platform/keys.h"

// In SDL's game controller order; the names are positions, since the letters
// printed on the buttons differ between makers (South is A on most layouts).
enum class PadButton : uint8_t {
  South, East, West, North,
  Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight,
  Count
};

enum class PadAxis : uint8_t { LeftX, LeftY, Count };

// What one controller reports at a moment: its buttons held, and the left stick
// from -32768 (left, up) to 32767 (right, down).
struct PadReading {
  uint32_t Buttons;  // bit 1 << PadButton
  int16_t Axes[static_cast<int>(PadAxis::Count)];
};

constexpr uint32_t PadBit(PadButton Button) { return uint32_t{1} << static_cast<int>(Button); }

// The inputs: every button, then the stick's four directions.
enum class PadStick : uint8_t { Up, Down, Left, Right };
constexpr int PadInput(PadButton Button) { return static_cast<int>(Button); }
constexpr int PadInput(PadStick Direction) {
  return static_cast<int>(PadButton::Count) + static_cast<int>(Direction);
}
constexpr int PadInputCount = static_cast<int>(PadButton::Count) + 4;

// The key and text a command delivers, as a keyboard's key press would. Ctrl+Pause
// is the break key: delivered as Sink.Break, once a press.
struct PadKey {
  PhysicalKey Key;
  uint8_t Modifiers;
  char32_t Text;  // 0: the key types nothing
};
bool IsBreakKey(const PadKey& Key);

// A controller input that stands for a command: Input (PadInput; -1 for none) going
// down while the With buttons are held. Bindings with buttons held win over plain ones.
struct PadBinding {
  int Input = -1;
  uint32_t With = 0;
};

// Where the page puts a command's on-screen key: among the keys, as the whole last row
// of them, in the cross of directions, or apart from all the others (the key that ends
// the program, out of reach of a slip).
enum class PadPlace : uint8_t { Keys, Wide, CrossUp, CrossLeft, CrossRight, CrossDown, Apart };

// What a controller input or an on-screen key stands for.
struct PadCommand {
  std::string_view Name;  // the on-screen key's name: "U", "Space", "Ctrl+Break", ...
  PadKey Key;
  PadBinding Bindings[2];
  PadPlace Place;
};

// The program's commands, by index (at most PadMaxCommands); the table must outlive
// their use. Until then, no input stands for anything.
constexpr int PadMaxCommands = 32;
void UsePadCommands(std::span<const PadCommand> Commands);
std::span<const PadCommand> PadCommands();
// The index of the command an on-screen key is named for; -1 for a name that is none.
int PadCommandFromName(std::string_view Name);

// Auto-repeat: the first repeat after the delay, then one per period, the period
// restarting with every new press. The period is one frame, so a held button
// steers like a held key without filling the key queue with presses that would go
// on acting after it is let go; with several held, the repeats take turns.
constexpr uint64_t PadRepeatDelayMs = 500;
constexpr uint64_t PadRepeatPeriodMs = FramePeriodMs;
// The stick counts as a direction from half-way out, and until it is back within
// three eighths, so a thumb resting near the threshold does not chatter.
constexpr int PadStickPress = 16384;
constexpr int PadStickRelease = 12288;

// One controller or one set of on-screen keys; zero-initialised is "nothing held".
struct PadState {
  uint32_t Inputs;                  // held inputs, bit per input
  int8_t Latched[PadInputCount];    // the command each held input started, plus 1 (0: none)
  uint32_t Direct;                  // commands held directly (on-screen keys), bit per index
  uint32_t Active;                  // commands held by anything, bit per index
};

// Every controller and on-screen key set of a host, repeating together: the
// program reads one key a frame, so all sources share one repeat per period and
// their held commands take turns; any new press anywhere restarts the delay, and
// no repeat comes while the keys already sent would still be waiting to be read
// (several pressed at once). A host numbers its sources from 0 as it likes (a
// controller slot, the touch keys); zero-initialised is "nothing held anywhere".
constexpr int PadSourceCount = 8;

struct PadGroup {
  PadState Sources[PadSourceCount];
  uint64_t NextRepeat;  // the delay after the last press
  uint64_t ReadBy;      // when the program will have read what was sent, at one a period
  int NextTurn;         // whose turn is next: Source * PadMaxCommands + command
};

// Takes a controller's new reading: a press for each command that became held
// (at once, even if it is let go before the next reading), then a repeat if one is
// due. Letting go sends nothing.
void UpdatePad(PadGroup& Group, int Source, const PadReading& Reading, uint64_t Now, const HostEventSink& Sink);

// An on-screen key held down or let go: Command is its index (PadCommandFromName).
void HoldPadCommand(PadGroup& Group, int Source, int Command, bool Down, uint64_t Now,
                    const HostEventSink& Sink);

// The repeat that is due, if any, for what is held anywhere; hosts call it at every poll.
void RepeatPads(PadGroup& Group, uint64_t Now, const HostEventSink& Sink);

// Lets go of everything one source holds without sending anything (a controller
// unplugged).
void ReleasePad(PadGroup& Group, int Source);

// Nothing is held by any source: a poll then has no repeat to send.
bool PadsHoldNothing(const PadGroup& Group);
