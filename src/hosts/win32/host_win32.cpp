// SPDX-License-Identifier: MIT
// Win32 backend: a native Windows window through GDI, no other library.
//  [X] Detect: a visible window station on which a window can be made
//  [X] Screen: 8-bit top-down DIB with the driver's palette, StretchDIBits at whole
//      factors, letterboxed and centred in a resizable window; only changed rows are
//      redrawn; WM_PAINT repaints from the last frame; per-monitor DPI (v2, manifest)
//  [X] Alt+Enter toggles borderless fullscreen on the window's monitor
//  [X] Keyboard: scan codes (with the extended bit) to physical keys, WM_CHAR for
//      characters (UTF-16 pairs joined by DeliverUtf16), Ctrl+Break (VK_CANCEL) as break; Alt, F10 and
//      Alt+Space never open the system menu; Alt+F4 and the close button end like ESC
//  [X] Icon: the program's own, large and small, on the window class
//  [X] Game controllers: XInput (xinput1_4, else 1_3, else 9_1_0, from System32 at
//      run time), four slots, read at the program's own poll through the shared pad
//      table; empty slots asked about once a second
//  [X] Mouse pointer hidden while it rests over the window
//  [X] Clock: the performance counter; Sleep on a high-resolution waitable timer that
//      wakes early on input
//  [X] The window lives on a thread of its own, so moving or resizing it (a modal
//      loop inside Windows) never holds up the frames, and frames never pile up
//  [X] Console: the console it was started from, else standard error, else a
//      message box (os_win32.cpp)
//  [ ] Display loss: Windows keeps the desktop; nothing to report

#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "hosts/win32/host_win32.h"

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/os_win32.h"
#include "platform/pad.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"
#include "platform/text_input.h"
#include "platform/window.h"

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2  // Windows 10 1803; older headers lack it
#endif

constexpr UINT_PTR CursorTimer = 1;
constexpr UINT CursorCheckMs = 250;
constexpr UINT CloseMessage = WM_APP + 1;  // from CloseScreen: the window goes
constexpr int QueueCapacity = 256;         // far above the program's 15 keys
// Rectangles invalidated per frame: a few, changes joined across some sixteen rows.
constexpr int MaxBands = 8;
constexpr int JoinRows = 16;
constexpr uint64_t EmptySlotLookMs = 1000;  // asking an empty XInput slot is slow

struct HostEvent {
  enum class Kind : uint8_t { Key, Character } What;
  PhysicalKey Key;
  uint8_t Modifiers;
  char16_t Unit;  // a character's UTF-16 unit
};

struct Picture {
  BITMAPINFOHEADER Header;
  RGBQUAD Colors[256];
};

struct Win32State {
  // Set up once by the program's thread.
  LARGE_INTEGER Frequency;
  HANDLE Timer;         // the pause
  HANDLE InputArrived;  // auto-reset: the window thread queued something
  HANDLE Ready;         // the window thread made its window (or failed to)
  HANDLE Thread;
  HWND Window;
  bool Opened;
  int Width, Height;
  const wchar_t* Title;

  // Shared by both threads, under Lock.
  CRITICAL_SECTION Lock;
  ShownFrame Shown;  // the last presented frame, the DIB's bits
  Picture Info;
  HostEvent Queue[QueueCapacity];
  int Head, Count;
  bool BreakPending, ClosePending;

  // The window thread's own.
  bool Fullscreen;
  WINDOWPLACEMENT Placement;
  bool CursorHidden;
  POINT CursorAt;
  uint64_t CursorMovedAt;

  // The program thread's own.
  char16_t PendingHalf;  // a UTF-16 pair's first half, until its second arrives
};

Win32State Win;

uint64_t Ticks();  // milliseconds, from the performance counter

// --- Game controllers ----------------------------------------------------------------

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

// At the program's poll, once or twice a frame: no thread and no timer of its own,
// so the pause stays one wait. Plugged-in slots are read every time, so a
// controller unplugged with a button held stops at once; of the empty ones, one a
// poll is asked, in turn, each about once a second.
void PollControllers(const HostEventSink& Sink) {
  if (!Controllers.Tried) LoadXInput();
  if (!Controllers.GetState) return;
  const uint64_t Now = Ticks();
  for (DWORD Slot = 0; Slot < XUSER_MAX_COUNT; ++Slot) {
    if (Controllers.Slots[Slot].Connected) AskSlot(Slot, Now, Sink);
  }
  for (DWORD Step = 0; Step < XUSER_MAX_COUNT; ++Step) {
    const DWORD Slot = (Controllers.NextEmpty + Step) % XUSER_MAX_COUNT;
    const PadSlot& Here = Controllers.Slots[Slot];
    if (Here.Connected || Now < Here.NextLook) continue;
    Controllers.NextEmpty = (Slot + 1) % XUSER_MAX_COUNT;
    AskSlot(Slot, Now, Sink);
    break;
  }
  RepeatPads(Controllers.Pads, Now, Sink);
}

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

// --- Picture -------------------------------------------------------------------------

Placement CurrentPlacement() {
  RECT Client{};
  GetClientRect(Win.Window, &Client);
  return FitWhole(Client.right, Client.bottom, Win.Width, Win.Height);
}

void FillBlack(HDC Dc, int Left, int Top, int Right, int Bottom) {
  if (Right <= Left || Bottom <= Top) return;
  const RECT Area{Left, Top, Right, Bottom};
  FillRect(Dc, &Area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Draws the program pixels under Update (window coordinates) from the last frame.
void Paint(HDC Dc, const RECT& Update) {
  RECT Client{};
  GetClientRect(Win.Window, &Client);
  const Placement At = FitWhole(Client.right, Client.bottom, Win.Width, Win.Height);
  const int Right = At.Left + Win.Width * At.Scale, Bottom = At.Top + Win.Height * At.Scale;
  FillBlack(Dc, 0, 0, Client.right, At.Top);
  FillBlack(Dc, 0, Bottom, Client.right, Client.bottom);
  FillBlack(Dc, 0, At.Top, At.Left, Bottom);
  FillBlack(Dc, Right, At.Top, Client.right, Bottom);

  // The update rectangle in whole program pixels.
  const int X0 = std::clamp((static_cast<int>(Update.left) - At.Left) / At.Scale, 0, Win.Width);
  const int Y0 = std::clamp((static_cast<int>(Update.top) - At.Top) / At.Scale, 0, Win.Height);
  const int X1 = std::clamp((static_cast<int>(Update.right) - At.Left + At.Scale - 1) / At.Scale, 0, Win.Width);
  const int Y1 = std::clamp((static_cast<int>(Update.bottom) - At.Top + At.Scale - 1) / At.Scale, 0, Win.Height);
  if (X1 <= X0 || Y1 <= Y0) return;

  EnterCriticalSection(&Win.Lock);
  if (Win.Shown.Valid()) {
    // The DIB handed over starts at row Y0, so the source rectangle needs no
    // bottom-up arithmetic.
    Win.Info.Header.biHeight = -(Y1 - Y0);
    SetStretchBltMode(Dc, COLORONCOLOR);
    StretchDIBits(Dc, At.Left + X0 * At.Scale, At.Top + Y0 * At.Scale, (X1 - X0) * At.Scale,
                  (Y1 - Y0) * At.Scale, X0, 0, X1 - X0, Y1 - Y0,
                  Win.Shown.Pixels() + static_cast<std::size_t>(Y0) * Win.Width,
                  reinterpret_cast<const BITMAPINFO*>(&Win.Info), DIB_RGB_COLORS, SRCCOPY);
  } else {
    FillBlack(Dc, At.Left + X0 * At.Scale, At.Top + Y0 * At.Scale, At.Left + X1 * At.Scale,
              At.Top + Y1 * At.Scale);
  }
  LeaveCriticalSection(&Win.Lock);
}

// --- The window ------------------------------------------------------------------------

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
  } else if (Virtual == VK_F4 && (Modifiers & ModAlt)) {
    PushFlag(&Win32State::ClosePending);
  } else {
    Push({HostEvent::Kind::Key, KeyOf(Flags), Modifiers, 0});
  }
}

// The halves of a pair come as two messages; PollEvents joins them.
void OnCharacter(wchar_t Unit) { Push({HostEvent::Kind::Character, PhysicalKey::None, 0, static_cast<char16_t>(Unit)}); }

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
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
      if (Dc) Paint(Dc, Paper.rcPaint);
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
      Win.CursorMovedAt = Ticks();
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
      if (W == CursorTimer && !Win.CursorHidden && PointerRested(Win.CursorMovedAt, Ticks()) &&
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

// The window's size for a client area of the picture at Scale, on a screen of Dpi.
SIZE WindowSizeFor(int Scale, UINT Dpi) {
  RECT Area{0, 0, Win.Width * Scale, Win.Height * Scale};
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  const auto Adjust = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!Adjust || !Adjust(&Area, WS_OVERLAPPEDWINDOW, FALSE, 0, Dpi)) {
    AdjustWindowRectEx(&Area, WS_OVERLAPPEDWINDOW, FALSE, 0);
  }
  return {Area.right - Area.left, Area.bottom - Area.top};
}

UINT DpiOf(HMONITOR Monitor) {
  // GetDpiForMonitor lives in shcore.dll (Windows 8.1 and later).
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  const HMODULE Shcore = LoadLibraryW(L"shcore.dll");
  UINT X = 96, Y = 96;
  if (Shcore) {
    const auto Get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(Shcore, "GetDpiForMonitor")));
    if (!Get || Get(Monitor, 0, &X, &Y) != S_OK) X = 96;
  }
  return X;
}

DWORD WINAPI WindowThread(void*) {
  const HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = WindowProc;
  Class.hInstance = Instance;
  Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Both sizes from the program's icon (resource 1): the title bar and Alt+Tab
  // would otherwise shrink or stretch the one 32 px image.
  Class.hIcon = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  Class.hIconSm = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  Class.lpszClassName = L"Velmora";
  if (!RegisterClassExW(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    SetEvent(Win.Ready);
    return 1;
  }

  // The largest whole factor whose window fits the work area of the pointer's
  // monitor, counted in physical pixels.
  POINT Pointer{};
  GetCursorPos(&Pointer);
  const HMONITOR Monitor = MonitorFromPoint(Pointer, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO Info{};
  Info.cbSize = sizeof Info;
  GetMonitorInfoW(Monitor, &Info);
  const RECT Work = Info.rcWork;
  const UINT Dpi = DpiOf(Monitor);
  int Scale = 1;
  for (;;) {
    const SIZE Next = WindowSizeFor(Scale + 1, Dpi);
    if (Next.cx > Work.right - Work.left || Next.cy > Work.bottom - Work.top) break;
    ++Scale;
  }
  const SIZE Size = WindowSizeFor(Scale, Dpi);
  const int Left = Work.left + std::max(0L, (Work.right - Work.left - Size.cx) / 2);
  const int Top = Work.top + std::max(0L, (Work.bottom - Work.top - Size.cy) / 2);

  Win.Window = CreateWindowExW(0, L"Velmora", Win.Title, WS_OVERLAPPEDWINDOW, Left, Top, Size.cx, Size.cy,
                               nullptr, nullptr, Instance, nullptr);
  if (!Win.Window) {
    SetEvent(Win.Ready);
    return 1;
  }
  Win.CursorMovedAt = Ticks();
  SetTimer(Win.Window, CursorTimer, CursorCheckMs, nullptr);
  ShowWindow(Win.Window, SW_SHOW);
  UpdateWindow(Win.Window);
  Win.Opened = true;
  SetEvent(Win.Ready);

  MSG Message;
  while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
    // Ctrl+Break would also type ETX; it is the break key and nothing else.
    if (!(Message.message == WM_KEYDOWN && Message.wParam == VK_CANCEL)) TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
  return 0;
}

// --- The host interface -------------------------------------------------------------

void StartOnce() {
  if (Win.InputArrived) return;
  QueryPerformanceFrequency(&Win.Frequency);
  InitializeCriticalSection(&Win.Lock);
  Win.InputArrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // High resolution, so the 100 ms pause is 100 ms and not the next 15.6 ms tick.
  Win.Timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!Win.Timer) {
    timeBeginPeriod(1);  // before Windows 10 1803
    Win.Timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  }
  assert(Win.InputArrived && Win.Timer && "Windows refused an event or a timer");
}

bool Detect() {
  USEROBJECTFLAGS Flags{};
  DWORD Needed = 0;
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &Flags, sizeof Flags, &Needed) &&
      !(Flags.dwFlags & WSF_VISIBLE)) {
    return false;  // a service's window station: nobody sees it
  }
  // A window never shown: is there a desktop to put one on?
  const HWND Probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (!Probe) return false;
  DestroyWindow(Probe);
  return true;
}

bool OpenScreen(int Width, int Height, const char* Title) {
  StartOnce();
  static wchar_t WideTitle[256];
  if (!Utf8ToWide(Title, WideTitle, 256)) WideTitle[0] = 0;
  Win.Title = WideTitle;
  Win.Width = Width;
  Win.Height = Height;
  EnterCriticalSection(&Win.Lock);
  const bool Kept = Win.Shown.Open(Width, Height);
  LeaveCriticalSection(&Win.Lock);
  if (!Kept) {
    ReportHostOutOfMemory();
    return false;
  }
  Win.Info.Header = {};
  Win.Info.Header.biSize = sizeof Win.Info.Header;
  Win.Info.Header.biWidth = Width;
  Win.Info.Header.biHeight = -Height;  // top-down
  Win.Info.Header.biPlanes = 1;
  Win.Info.Header.biBitCount = 8;
  Win.Info.Header.biCompression = BI_RGB;
  Win.Info.Header.biClrUsed = 256;
  // Rows of an 8-bit DIB are padded to 4 bytes; the buffer has none.
  assert(Width % 4 == 0 && "the screen's rows must need no DIB padding");
  Win.Ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Win.Thread = CreateThread(nullptr, 0, WindowThread, nullptr, 0, nullptr);
  if (!Win.Ready || !Win.Thread) return false;
  WaitForSingleObject(Win.Ready, INFINITE);
  return Win.Opened;
}

// RGBQUAD as a 32-bit value: blue in the low byte, the fourth byte reserved (zero).
constexpr PixelLayout QuadLayout{16, 8, 0, 0};

void Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
             const DrawnArea& Drawn) {
  if (!Win.Opened || Width != Win.Width || Height != Win.Height) return;
  uint32_t Packed[256];
  PackPalette(Palette, Colors, QuadLayout, Packed);
  RECT Changed[MaxBands];  // program pixels, right and bottom exclusive
  EnterCriticalSection(&Win.Lock);
  const ShownFrame::Changes Changes = Win.Shown.Update(Pixels, Packed, Drawn, {MaxBands, JoinRows * Width});
  std::memcpy(Win.Info.Colors, Win.Shown.Colors(), sizeof Win.Info.Colors);
  for (int I = 0; I < Changes.Count; ++I) {
    const PixelRect& R = Changes.Rects[I];
    Changed[I] = {R.X1, R.Y1, R.X2 + 1, R.Y2 + 1};
  }
  LeaveCriticalSection(&Win.Lock);
  if (Changes.Count == 0) return;

  const Placement At = CurrentPlacement();
  for (int I = 0; I < Changes.Count; ++I) {
    const RECT& R = Changed[I];
    const RECT OnScreen{At.Left + R.left * At.Scale, At.Top + R.top * At.Scale, At.Left + R.right * At.Scale,
                        At.Top + R.bottom * At.Scale};
    InvalidateRect(Win.Window, &OnScreen, FALSE);
  }
}

void PollEvents(const HostEventSink& Sink) {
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
    } else {
      DeliverUtf16(&Event.Unit, 1, Win.PendingHalf, Sink);
    }
  }
  if (Win.Opened) PollControllers(Sink);
  if (Close) Sink.CloseRequested();
  if (Break) Sink.Break();
}

uint64_t TicksUs() {
  if (!Win.Frequency.QuadPart) QueryPerformanceFrequency(&Win.Frequency);
  LARGE_INTEGER Now{};
  QueryPerformanceCounter(&Now);
  const uint64_t Count = static_cast<uint64_t>(Now.QuadPart), Rate = static_cast<uint64_t>(Win.Frequency.QuadPart);
  return Count / Rate * 1000000 + Count % Rate * 1000000 / Rate;
}

uint64_t Ticks() { return TicksUs() / 1000; }

void SleepUs(uint32_t Microseconds) {
  StartOnce();
  LARGE_INTEGER Due{};
  Due.QuadPart = -static_cast<LONGLONG>(Microseconds) * 10;  // relative, in 100 ns
  if (!SetWaitableTimer(Win.Timer, &Due, 0, nullptr, nullptr, FALSE)) {
    ::Sleep((Microseconds + 999) / 1000);
    return;
  }
  const HANDLE Wake[] = {Win.InputArrived, Win.Timer};
  WaitForMultipleObjects(2, Wake, FALSE, INFINITE);
}

void CloseScreen() {
  if (Win.Thread) {
    if (Win.Window) PostMessageW(Win.Window, CloseMessage, 0, 0);
    WaitForSingleObject(Win.Thread, INFINITE);
    CloseHandle(Win.Thread);
  }
  if (Win.Ready) CloseHandle(Win.Ready);
  EnterCriticalSection(&Win.Lock);
  Win.Shown.Close();
  Win.Count = Win.Head = 0;
  LeaveCriticalSection(&Win.Lock);
  Win.Thread = Win.Ready = nullptr;
  Win.Window = nullptr;
  Win.Opened = Win.Fullscreen = false;
  // What was held is let go; a window opened again finds the controllers afresh.
  Controllers.Pads = PadGroup{};
  for (PadSlot& Slot : Controllers.Slots) Slot = {};
}

void Exit(int Code) {
  // No clean-up hooks: the window goes with the process, as on Linux.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
  ExitProcess(static_cast<UINT>(Code));
}

}  // namespace

const HostInterface Win32Host{
    .Name = "win32",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .TicksUs = TicksUs,
    .SleepUs = SleepUs,
    .ConsoleWrite = WriteToTerminal,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
