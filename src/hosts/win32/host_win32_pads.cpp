// SPDX-License-Identifier: MIT
#include <windows.h>
#include <xinput.h>

#include <algorithm>

#include "hosts/win32/host_win32_internal.h"

#include "platform/host.h"
#include "platform/pad.h"

namespace {

constexpr uint64_t EmptySlotLookMs = 1000;  // asking an empty XInput slot is slow

using GetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

struct PadSlot {
  bool Connected;
  uint64_t NextLook;  // an empty slot: when to ask it again
};

struct ControllerState {
  bool Tried;
  GetStateFunction GetState;  // null: no XInput on this machine
  PadSlot Slots[XUSER_MAX_COUNT];
  DWORD NextEmpty;  // the empty slot whose turn it is
  bool AllDue;      // the next poll asks every empty slot that is due, not one
  PadGroup Pads;    // a source per slot
};

ControllerState Controllers;

struct ButtonRow {
  WORD Bit;
  PadButton Pad;
};

constexpr ButtonRow ButtonTable[] = {
    {XINPUT_GAMEPAD_A, PadButton::South},
    {XINPUT_GAMEPAD_B, PadButton::East},
    {XINPUT_GAMEPAD_X, PadButton::West},
    {XINPUT_GAMEPAD_Y, PadButton::North},
    {XINPUT_GAMEPAD_BACK, PadButton::Back},
    {XINPUT_GAMEPAD_START, PadButton::Start},
    {XINPUT_GAMEPAD_LEFT_THUMB, PadButton::LeftStick},
    {XINPUT_GAMEPAD_RIGHT_THUMB, PadButton::RightStick},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, PadButton::LeftShoulder},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, PadButton::RightShoulder},
    {XINPUT_GAMEPAD_DPAD_UP, PadButton::DpadUp},
    {XINPUT_GAMEPAD_DPAD_DOWN, PadButton::DpadDown},
    {XINPUT_GAMEPAD_DPAD_LEFT, PadButton::DpadLeft},
    {XINPUT_GAMEPAD_DPAD_RIGHT, PadButton::DpadRight},
};

// The newest XInput the machine has, from System32 only: a DLL of that name left
// next to the program is never loaded.
void LoadXInput() {
  Controllers.Tried = true;
  for (const wchar_t* Name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
    const HMODULE Module = LoadLibraryExW(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!Module) continue;
    const auto GetState = reinterpret_cast<GetStateFunction>(
        reinterpret_cast<void*>(GetProcAddress(Module, "XInputGetState")));
    if (GetState) {
      Controllers.GetState = GetState;
      return;
    }
    FreeLibrary(Module);
  }
}

PadReading ReadingOf(const XINPUT_GAMEPAD& Pad) {
  PadReading Reading{};
  for (const ButtonRow& Row : ButtonTable) {
    if (Pad.wButtons & Row.Bit) Reading.Buttons |= PadBit(Row.Pad);
  }
  // XInput's up is positive, the table's negative.
  Reading.Axes[static_cast<int>(PadAxis::LeftX)] = Pad.sThumbLX;
  Reading.Axes[static_cast<int>(PadAxis::LeftY)] = static_cast<int16_t>(std::min(32767, -Pad.sThumbLY));
  return Reading;
}

void AskSlot(DWORD Slot, uint64_t Now, const HostEventSink& Sink) {
  PadSlot& Here = Controllers.Slots[Slot];
  XINPUT_STATE State{};
  if (Controllers.GetState(Slot, &State) != ERROR_SUCCESS) {
    if (Here.Connected) ReleasePad(Controllers.Pads, static_cast<int>(Slot));
    Here = {false, Now + EmptySlotLookMs};
    return;
  }
  Here.Connected = true;
  UpdatePad(Controllers.Pads, static_cast<int>(Slot), ReadingOf(State.Gamepad), Now, Sink);
}

}  // namespace

// At the program's poll, once or twice a frame: no thread and no timer of its own,
// so the pause stays one wait. Plugged-in slots are read every time, so a
// controller unplugged with a button held stops at once; of the empty ones, one a
// poll is asked, in turn, each about once a second; after an idle wait (which lasts
// about that second) every one that is due.
void Win32PollControllers(const HostEventSink& Sink) {
  if (!Controllers.Tried) LoadXInput();
  if (!Controllers.GetState) return;
  const uint64_t Now = Win32TicksMs();
  for (DWORD Slot = 0; Slot < XUSER_MAX_COUNT; ++Slot) {
    if (Controllers.Slots[Slot].Connected) AskSlot(Slot, Now, Sink);
  }
  for (DWORD Step = 0; Step < XUSER_MAX_COUNT; ++Step) {
    const DWORD Slot = (Controllers.NextEmpty + Step) % XUSER_MAX_COUNT;
    const PadSlot& Here = Controllers.Slots[Slot];
    if (Here.Connected || Now < Here.NextLook) continue;
    Controllers.NextEmpty = (Slot + 1) % XUSER_MAX_COUNT;
    AskSlot(Slot, Now, Sink);
    if (!Controllers.AllDue) break;
  }
  Controllers.AllDue = false;
  RepeatPads(Controllers.Pads, Now, Sink);
}

void Win32ForgetControllers() {
  Controllers.Pads = PadGroup{};
  for (PadSlot& Slot : Controllers.Slots) Slot = {};
}

uint32_t Win32IdleWaitMs() {
  Controllers.AllDue = true;
  return static_cast<uint32_t>(EmptySlotLookMs) + 50;
}

bool Win32ControllerConnected() {
  for (const PadSlot& Slot : Controllers.Slots) {
    if (Slot.Connected) return true;
  }
  return false;
}
