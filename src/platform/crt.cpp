// SPDX-License-Identifier: MIT
#include "platform/crt.h"

#include <cstring>

#include "platform/screen.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/runtime.h"

namespace {

// The console's own colours, those under the cursor when the program started.
constexpr uint8_t ConsoleForeground = 7, ConsoleBackground = 0;
constexpr int CellSize = 8;
constexpr uint32_t PollSliceUs = 10'000;  // between event polls while waiting for a key

struct ConsoleState {
  PcKey Queue[KeyQueueCapacity];
  int Head;
  int Count;
  bool ExtendedWaiting;
  uint8_t Extended;
  bool BreakPending;
  // The key-down that last made codes itself: the text input it also caused is dropped.
  bool SuppressText;
  // The last key-down, for text of a non-Latin layout.
  PhysicalKey LastKey;
  uint8_t LastModifiers;
  int CursorColumn;
  int CursorRow;
};

ConsoleState Console;

void Enqueue(PcKey Key) {
  if (Console.Count == KeyQueueCapacity) {
    // A full buffer drops the key, as a PC's does, but never ESC: a held key's
    // auto-repeat would otherwise keep the person from quitting. ESC takes the
    // place of the newest waiting key.
    if (Key.Code != 27) return;
    --Console.Count;
  }
  Console.Queue[(Console.Head + Console.Count) % KeyQueueCapacity] = Key;
  ++Console.Count;
}

void DiscardWaitingKeys() {
  Console.Count = 0;
  Console.ExtendedWaiting = false;
}

void OnKeyDown(PhysicalKey Key, uint8_t Modifiers) {
  PcKey Codes{};
  Console.LastKey = Key;
  Console.LastModifiers = Modifiers;
  Console.SuppressText = TranslateKeyDown(Key, Modifiers, Codes);
  if (Console.SuppressText) Enqueue(Codes);
}

void OnCharacter(char32_t Character) {
  if (Console.SuppressText) {
    Console.SuppressText = false;
    return;
  }
  uint8_t Code = 0;
  if (TranslateTyped(Character, Console.LastKey, Console.LastModifiers, Code)) Enqueue({Code, 0});
}

void OnBreak() { Console.BreakPending = true; }

// Closing the window is a request to quit: the program sees ESC next.
void OnCloseRequested() {
  DiscardWaitingKeys();
  Enqueue({27, 0});
}

void OnDisplayLost(const char* Why) { HostFailure(Why); }

constexpr HostEventSink Sink{OnKeyDown, OnCharacter, OnBreak, OnCloseRequested, OnDisplayLost};

void PumpEvents() { CurrentHost().PollEvents(Sink); }

void ActOnBreak() {
  Console.BreakPending = false;
  DiscardWaitingKeys();
  ConsoleWrite("^C");
  ConsoleWriteLn();
  PresentScreen();
  Halt(255);
}

// Console text on the graphics screen, one 8x8 cell per character.
void PutOnScreen(char Character) {
  if (!GraphicsOpen()) return;
  if (Character == '\r') {
    Console.CursorColumn = 0;
  } else if (Character == '\n') {
    if ((Console.CursorRow + 2) * CellSize <= ScreenBuffer().Height) ++Console.CursorRow;
  } else if (Character != 7) {
    DrawConsoleCell(Console.CursorColumn * CellSize, Console.CursorRow * CellSize,
                    static_cast<uint8_t>(Character), ConsoleForeground, ConsoleBackground);
    if ((Console.CursorColumn + 2) * CellSize <= ScreenBuffer().Width) ++Console.CursorColumn;
  }
}

void Write(const char* Bytes, std::size_t Length) {
  CurrentHost().ConsoleWrite(Bytes, Length);
  for (std::size_t I = 0; I < Length; ++I) PutOnScreen(Bytes[I]);
}

}  // namespace

void StartConsole() { Console = ConsoleState{}; }

bool KeyPressed() {
  PumpEvents();
  return Console.BreakPending || Console.ExtendedWaiting || Console.Count > 0;
}

uint8_t ReadKey() {
  for (;;) {
    PumpEvents();
    if (Console.BreakPending) ActOnBreak();
    if (Console.ExtendedWaiting) {
      Console.ExtendedWaiting = false;
      return Console.Extended;
    }
    if (Console.Count > 0) {
      const PcKey Key = Console.Queue[Console.Head];
      Console.Head = (Console.Head + 1) % KeyQueueCapacity;
      --Console.Count;
      if (Key.Code == 0) {
        Console.ExtendedWaiting = true;
        Console.Extended = Key.Extended;
      }
      return Key.Code;
    }
    CurrentHost().SleepUs(PollSliceUs);
  }
}

uint64_t BeginPause(uint16_t Milliseconds) {
  // The pause starts when the frame is finished: the time the host takes to show it
  // is spent inside the pause instead of lengthening every frame.
  const uint64_t Deadline = CurrentHost().TicksUs() + uint64_t{Milliseconds} * 1000;
  PresentScreen();
  return Deadline;
}

void Delay(uint16_t Milliseconds) { EndPause(BeginPause(Milliseconds)); }

void EndPause(uint64_t Deadline) {
  const HostInterface& Host = CurrentHost();
  // One sleep for the rest of the pause: hosts wake early when input arrives. Input
  // waits in the host until the next key check reads it, so a pause that ends on
  // time costs no pass over the window system's events (each is tens of
  // microseconds, and would lengthen every frame); one that input woke takes it, or
  // the host would wake again at once.
  for (;;) {
    const uint64_t Now = Host.TicksUs();
    if (Now >= Deadline) return;
    Host.SleepUs(static_cast<uint32_t>(Deadline - Now));
    if (Host.TicksUs() >= Deadline) return;
    PumpEvents();
  }
}

uint64_t IdleUntilInput(uint64_t Deadline, uint16_t Milliseconds) {
  const HostInterface& Host = CurrentHost();
  if (!Host.WaitForInput) return Deadline;
  bool Waited = false;
  while (!KeyPressed() && Host.WaitForInput()) Waited = true;
  const uint64_t Now = Host.TicksUs();
  if (!Waited || Now <= Deadline) return Deadline;
  // The plain loop reads input at the first pause's end at or after it came.
  const uint64_t Period = uint64_t{Milliseconds} * 1000;
  return Deadline + (Now - Deadline + Period - 1) / Period * Period;
}

void ConsoleWrite(const char* Text) { Write(Text, std::strlen(Text)); }

void ConsoleWriteChar(char Character) { Write(&Character, 1); }

void ConsoleWriteLn() { Write("\r\n", 2); }
