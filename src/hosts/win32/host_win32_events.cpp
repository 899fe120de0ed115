// SPDX-License-Identifier: MIT
#include <windows.h>

#include "hosts/win32/host_win32_internal.h"
#include "platform/capture.h"

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/text_input.h"
#include "platform/window.h"

namespace {

// --- Keys ------------------------------------------------------------------------

struct ScanRow {
  uint8_t Scan;
  bool Extended;
  PhysicalKey Key;
};

// Set 1 scan codes as Windows reports them in a key message's lParam. The numeric
// pad's keys are the same scan codes as the arrows and the six above them, without
// the extended bit; NumLock goes along as a modifier.
constexpr ScanRow ScanTable[] = {
    {0x1E, false, PhysicalKey::KeyA}, {0x30, false, PhysicalKey::KeyB}, {0x2E, false, PhysicalKey::KeyC},
    {0x20, false, PhysicalKey::KeyD}, {0x12, false, PhysicalKey::KeyE}, {0x21, false, PhysicalKey::KeyF},
    {0x22, false, PhysicalKey::KeyG}, {0x23, false, PhysicalKey::KeyH}, {0x17, false, PhysicalKey::KeyI},
    {0x24, false, PhysicalKey::KeyJ}, {0x25, false, PhysicalKey::KeyK}, {0x26, false, PhysicalKey::KeyL},
    {0x32, false, PhysicalKey::KeyM}, {0x31, false, PhysicalKey::KeyN}, {0x18, false, PhysicalKey::KeyO},
    {0x19, false, PhysicalKey::KeyP}, {0x10, false, PhysicalKey::KeyQ}, {0x13, false, PhysicalKey::KeyR},
    {0x1F, false, PhysicalKey::KeyS}, {0x14, false, PhysicalKey::KeyT}, {0x16, false, PhysicalKey::KeyU},
    {0x2F, false, PhysicalKey::KeyV}, {0x11, false, PhysicalKey::KeyW}, {0x2D, false, PhysicalKey::KeyX},
    {0x15, false, PhysicalKey::KeyY}, {0x2C, false, PhysicalKey::KeyZ},
    {0x0B, false, PhysicalKey::Digit0}, {0x02, false, PhysicalKey::Digit1}, {0x03, false, PhysicalKey::Digit2},
    {0x04, false, PhysicalKey::Digit3}, {0x05, false, PhysicalKey::Digit4}, {0x06, false, PhysicalKey::Digit5},
    {0x07, false, PhysicalKey::Digit6}, {0x08, false, PhysicalKey::Digit7}, {0x09, false, PhysicalKey::Digit8},
    {0x0A, false, PhysicalKey::Digit9},
    {0x0C, false, PhysicalKey::Minus}, {0x0D, false, PhysicalKey::Equal}, {0x01, false, PhysicalKey::Escape},
    {0x1C, false, PhysicalKey::Enter}, {0x0E, false, PhysicalKey::Backspace}, {0x0F, false, PhysicalKey::Tab},
    {0x39, false, PhysicalKey::Space},
    {0x3B, false, PhysicalKey::F1}, {0x3C, false, PhysicalKey::F2}, {0x3D, false, PhysicalKey::F3},
    {0x3E, false, PhysicalKey::F4}, {0x3F, false, PhysicalKey::F5}, {0x40, false, PhysicalKey::F6},
    {0x41, false, PhysicalKey::F7}, {0x42, false, PhysicalKey::F8}, {0x43, false, PhysicalKey::F9},
    {0x44, false, PhysicalKey::F10}, {0x57, false, PhysicalKey::F11}, {0x58, false, PhysicalKey::F12},
    {0x52, true, PhysicalKey::Insert}, {0x53, true, PhysicalKey::Delete}, {0x47, true, PhysicalKey::Home},
    {0x4F, true, PhysicalKey::End}, {0x49, true, PhysicalKey::PageUp}, {0x51, true, PhysicalKey::PageDown},
    {0x48, true, PhysicalKey::ArrowUp}, {0x50, true, PhysicalKey::ArrowDown},
    {0x4B, true, PhysicalKey::ArrowLeft}, {0x4D, true, PhysicalKey::ArrowRight},
    {0x4E, false, PhysicalKey::NumpadAdd}, {0x4A, false, PhysicalKey::NumpadSubtract},
    {0x1C, true, PhysicalKey::NumpadEnter}, {0x4C, false, PhysicalKey::Numpad5},
    {0x52, false, PhysicalKey::Numpad0}, {0x4F, false, PhysicalKey::Numpad1}, {0x50, false, PhysicalKey::Numpad2},
    {0x51, false, PhysicalKey::Numpad3}, {0x4B, false, PhysicalKey::Numpad4}, {0x4D, false, PhysicalKey::Numpad6},
    {0x47, false, PhysicalKey::Numpad7}, {0x48, false, PhysicalKey::Numpad8}, {0x49, false, PhysicalKey::Numpad9},
    {0x53, false, PhysicalKey::NumpadDecimal},
    // Print Screen is E0 37, or 54 while Alt is held; Pause comes as 45 without the bit
    // (NumLock is 45 with it).
    {0x37, true, PhysicalKey::PrintScreen}, {0x54, false, PhysicalKey::PrintScreen},
    {0x45, false, PhysicalKey::Pause},
};

PhysicalKey KeyOf(LPARAM Flags) {
  const auto Scan = static_cast<uint8_t>((Flags >> 16) & 0xFF);
  const bool Extended = (Flags >> 24) & 1;
  for (const ScanRow& Row : ScanTable) {
    if (Row.Scan == Scan && Row.Extended == Extended) return Row.Key;
  }
  return PhysicalKey::None;
}

uint8_t ModifiersNow() {
  uint8_t Out = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) Out |= ModShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) Out |= ModCtrl;
  if (GetKeyState(VK_MENU) & 0x8000) Out |= ModAlt;
  if (GetKeyState(VK_NUMLOCK) & 1) Out |= ModNumLock;
  return Out;
}

// --- The queue between the window thread and the program ---------------------------

void Push(const HostEvent& Event) {
  EnterCriticalSection(&Win.Lock);
  // A flood beyond the queue is dropped here; the program keeps only 15 keys anyway.
  if (Win.Count < QueueCapacity) {
    Win.Queue[(Win.Head + Win.Count) % QueueCapacity] = Event;
    ++Win.Count;
  }
  LeaveCriticalSection(&Win.Lock);
  SetEvent(Win.InputArrived);
}

void PushFlag(bool Win32State::*Flag) {
  EnterCriticalSection(&Win.Lock);
  Win.*Flag = true;
  LeaveCriticalSection(&Win.Lock);
  SetEvent(Win.InputArrived);
}

// --- The window's messages ------------------------------------------------------------

void ToggleFullscreen(HWND Window) {
  const LONG_PTR Style = GetWindowLongPtrW(Window, GWL_STYLE);
  if (!Win.Fullscreen) {
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    Win.Placement.length = sizeof Win.Placement;
    if (!GetWindowPlacement(Window, &Win.Placement) ||
        !GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &Monitor)) {
      return;
    }
    const RECT& Area = Monitor.rcMonitor;
    SetWindowLongPtrW(Window, GWL_STYLE, (Style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    SetWindowPos(Window, HWND_TOP, Area.left, Area.top, Area.right - Area.left, Area.bottom - Area.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    Win.Fullscreen = true;
  } else {
    SetWindowLongPtrW(Window, GWL_STYLE, (Style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(Window, &Win.Placement);
    SetWindowPos(Window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    Win.Fullscreen = false;
  }
  InvalidateRect(Window, nullptr, FALSE);
}

bool PointerOverClient(HWND Window) {
  POINT At{};
  RECT Client{};
  if (!GetCursorPos(&At) || WindowFromPoint(At) != Window) return false;
  ScreenToClient(Window, &At);
  GetClientRect(Window, &Client);
  return PtInRect(&Client, At);
}

void OnKeyDown(HWND Window, WPARAM Virtual, LPARAM Flags) {
  const uint8_t Modifiers = ModifiersNow();
  if (Virtual == VK_CANCEL) {  // Ctrl+Break
    PushFlag(&Win32State::BreakPending);
  } else if (TogglesFullscreen(KeyOf(Flags), Modifiers)) {
    if (!(Flags & (1 << 30))) ToggleFullscreen(Window);  // not on auto-repeat
  } else if (CaptureKeyOf(KeyOf(Flags), Modifiers) != CaptureKey::None) {
    // Done on the program's thread, which owns the frame and the files.
    if (!(Flags & (1 << 30))) Push({HostEvent::Kind::Capture, KeyOf(Flags), Modifiers, 0});
  } else if (Virtual == VK_F4 && (Modifiers & ModAlt)) {
    PushFlag(&Win32State::ClosePending);
  } else {
    Push({HostEvent::Kind::Key, KeyOf(Flags), Modifiers, 0});
  }
}

// The halves of a pair come as two messages; PollEvents joins them.
void OnCharacter(wchar_t Unit) { Push({HostEvent::Kind::Character, PhysicalKey::None, 0, static_cast<char16_t>(Unit)}); }

}  // namespace

LRESULT CALLBACK Win32WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OnKeyDown(Window, W, L); return 0;
    // Left to DefWindowProc, a released Alt or F10 would enter the menu and hold up
    // the window thread.
    case WM_KEYUP:
    case WM_SYSKEYUP: return 0;
    case WM_CHAR: OnCharacter(static_cast<wchar_t>(W)); return 0;
    // Alt+letter makes its own codes; Alt+Space would open the system menu.
    case WM_SYSCHAR: return 0;
    case WM_SYSCOMMAND:
      if ((W & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_CLOSE: PushFlag(&Win32State::ClosePending); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT Paper;
      const HDC Dc = BeginPaint(Window, &Paper);
      if (Dc) Win32Paint(Dc, Paper.rcPaint);
      EndPaint(Window, &Paper);
      return 0;
    }
    case WM_SIZE: InvalidateRect(Window, nullptr, FALSE); return 0;
    case WM_DPICHANGED: {
      if (Win.Fullscreen) return 0;
      const RECT* Suggested = reinterpret_cast<const RECT*>(L);
      SetWindowPos(Window, nullptr, Suggested->left, Suggested->top, Suggested->right - Suggested->left,
                   Suggested->bottom - Suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT At{static_cast<short>(LOWORD(L)), static_cast<short>(HIWORD(L))};
      if (At.x == Win.CursorAt.x && At.y == Win.CursorAt.y) return 0;  // Windows repeats it
      Win.CursorAt = At;
      Win.CursorMovedAt = Win32TicksMs();
      if (Win.CursorHidden) {
        Win.CursorHidden = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      }
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(L) == HTCLIENT) {
        SetCursor(Win.CursorHidden ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (W == CursorTimer && !Win.CursorHidden && PointerRested(Win.CursorMovedAt, Win32TicksMs()) &&
          PointerOverClient(Window)) {
        Win.CursorHidden = true;
        SetCursor(nullptr);
      }
      return 0;
    case CloseMessage: DestroyWindow(Window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(Window, Message, W, L);
}

void Win32PollEvents(const HostEventSink& Sink) {
  if (!Win.InputArrived) return;
  HostEvent Taken[QueueCapacity];
  EnterCriticalSection(&Win.Lock);
  const int Count = Win.Count;
  for (int I = 0; I < Count; ++I) Taken[I] = Win.Queue[(Win.Head + I) % QueueCapacity];
  Win.Head = Win.Count = 0;
  const bool Break = Win.BreakPending, Close = Win.ClosePending;
  Win.BreakPending = Win.ClosePending = false;
  LeaveCriticalSection(&Win.Lock);

  for (int I = 0; I < Count; ++I) {
    const HostEvent& Event = Taken[I];
    if (Event.What == HostEvent::Kind::Key) {
      Sink.KeyDown(Event.Key, Event.Modifiers);
    } else if (Event.What == HostEvent::Kind::Capture) {
      Win32CaptureKey(CaptureKeyOf(Event.Key, Event.Modifiers));
    } else {
      DeliverUtf16(&Event.Unit, 1, Win.PendingHalf, Sink);
    }
  }
  if (Win.Opened) Win32PollControllers(Sink);
  if (Close) Sink.CloseRequested();
  if (Break) Sink.Break();
}

// Idle, the program wakes for input from the window thread, and once a second to
// let the poll look at the empty controller slots (XInput tells no one of a plug-in).
// An open controller is read only by asking: then it paces as usual.
bool Win32WaitForInput() {
  Win32StartOnce();
  if (Win32ControllerConnected()) return false;
  WaitForSingleObject(Win.InputArrived, Win32IdleWaitMs());
  return true;
}
