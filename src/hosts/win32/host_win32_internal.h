// SPDX-License-Identifier: MIT
// What the Windows backend's files share: its one state record and the functions each
// file offers the others.
//   host_win32.cpp          the host's table, the window's thread, opening and closing
//   host_win32_detect.cpp   finding a desktop a person can see
//   host_win32_present.cpp  the picture: the shown frame as a DIB, painted at whole factors
//   host_win32_events.cpp   keys, characters, the pointer, the window's messages, waiting for input
//   host_win32_clock.cpp    the clock and the pause
//   host_win32_pads.cpp     game controllers through XInput
//   host_win32_capture.cpp  F12's pictures and Shift+F12's recordings, into Pictures
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/capture.h"

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/shown_frame.h"

// --- The state ---------------------------------------------------------------------

constexpr UINT_PTR CursorTimer = 1;
constexpr UINT CursorCheckMs = 250;
constexpr UINT CloseMessage = WM_APP + 1;  // from CloseScreen: the window goes
constexpr int QueueCapacity = 256;         // far above the program's 15 keys

struct HostEvent {
  enum class Kind : uint8_t { Key, Character, Capture } What;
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
  CaptureState Captures;  // of what Shown holds
  std::string TitleShown;
};

extern Win32State Win;

// --- host_win32.cpp ------------------------------------------------------------------

// The events, the lock and the pause's timer, made on first use.
void Win32StartOnce();

// --- host_win32_detect.cpp -----------------------------------------------------------

// The host's Detect.
bool Win32Detect();

// --- host_win32_present.cpp ----------------------------------------------------------

// The host's Present: takes the frame in and invalidates what changed.
void Win32Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn);
// Draws the program pixels under Update (window coordinates) from the last frame.
void Win32Paint(HDC Dc, const RECT& Update);

// --- host_win32_events.cpp -----------------------------------------------------------

// The host's PollEvents: what the window thread queued, then the controllers.
void Win32PollEvents(const HostEventSink& Sink);
// The window's messages, on the window thread.
LRESULT CALLBACK Win32WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
// The host's WaitForInput: the window thread's input, or the empty controller slots' turn.
bool Win32WaitForInput();

// --- host_win32_clock.cpp ------------------------------------------------------------

// The host's TicksUs and SleepUs, and the same clock in milliseconds.
uint64_t Win32TicksUs();
uint64_t Win32TicksMs();
void Win32SleepUs(uint32_t Microseconds);

// --- host_win32_capture.cpp ---------------------------------------------------------

// On the program thread, with the picture the window shows: a capture key's action,
// and the title that says whether it records.
void Win32CaptureKey(CaptureKey Key);
void Win32ShowCaptureTitle();

// --- host_win32_pads.cpp -------------------------------------------------------------

// At the program's poll: every plugged-in controller, and one empty slot in turn.
void Win32PollControllers(const HostEventSink& Sink);
// What was held is let go; a window opened again finds the controllers afresh.
void Win32ForgetControllers();
// A controller is plugged in (read only by asking it).
bool Win32ControllerConnected();
// How long an idle wait may last: a little over the empty slots' second, each asked
// at the poll after it.
uint32_t Win32IdleWaitMs();
