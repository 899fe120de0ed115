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
//      wakes early on input; idle, a wait for input alone (and the controllers each second)
//  [X] The window lives on a thread of its own, so moving or resizing it (a modal
//      loop inside Windows) never holds up the frames, and frames never pile up
//  [X] Console: the console it was started from, else standard error, else a
//      message box (os_win32.cpp)
//  [X] Captures: F12 saves the frame shown as a PNG, Shift+F12 records a GIF, into the
//      Pictures known folder (taken here, never keys); the title says when it records
//  [ ] Display loss: Windows keeps the desktop; nothing to report

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cassert>

#include "hosts/win32/host_win32.h"
#include "hosts/win32/host_win32_internal.h"

#include "platform/host.h"
#include "platform/os_win32.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2  // Windows 10 1803; older headers lack it
#endif

Win32State Win;

void Win32StartOnce() {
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

namespace {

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
  Class.lpfnWndProc = Win32WindowProc;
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
  Win.CursorMovedAt = Win32TicksMs();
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

ScreenOpening OpenScreen(int Width, int Height, const char* Title) {
  Win32StartOnce();
  static wchar_t WideTitle[256];
  if (!Utf8ToWide(Title, WideTitle, 256)) WideTitle[0] = 0;
  Win.Title = WideTitle;
  OpenCaptures(Win.Captures, BuildCodecs(), Title);
  Win.TitleShown = Title;
  Win.Width = Width;
  Win.Height = Height;
  EnterCriticalSection(&Win.Lock);
  const bool Kept = Win.Shown.Open(Width, Height);
  LeaveCriticalSection(&Win.Lock);
  if (!Kept) return ScreenOpening::OutOfMemory;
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
  if (!Win.Ready || !Win.Thread) return ScreenOpening::Refused;
  WaitForSingleObject(Win.Ready, INFINITE);
  return Win.Opened ? ScreenOpening::Opened : ScreenOpening::Refused;
}

void CloseScreen() {
  CloseCaptures(Win.Captures, Win32TicksUs());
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
  Win32ForgetControllers();
}

void Exit(int Code) {
  // No clean-up hooks: the window goes with the process, as on Linux. A recording is kept.
  CloseCaptures(Win.Captures, Win32TicksUs());
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
  ExitProcess(static_cast<UINT>(Code));
}

}  // namespace

const HostInterface Win32Host{
    .Name = "win32",
    .Detect = Win32Detect,
    .OpenScreen = OpenScreen,
    .Present = Win32Present,
    .PollEvents = Win32PollEvents,
    .TicksUs = Win32TicksUs,
    .SleepUs = Win32SleepUs,
    .WaitForInput = Win32WaitForInput,
    .ConsoleWrite = WriteToTerminal,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
