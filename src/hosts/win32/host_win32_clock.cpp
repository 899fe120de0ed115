// SPDX-License-Identifier: MIT
#include <windows.h>

#include "hosts/win32/host_win32_internal.h"

// Reads the performance counter as microseconds or milliseconds, and pauses until a timer fires or
// input arrives.
uint64_t Win32TicksUs() {
  if (!Win.Frequency.QuadPart) QueryPerformanceFrequency(&Win.Frequency);
  LARGE_INTEGER Now{};
  QueryPerformanceCounter(&Now);
  const uint64_t Count = static_cast<uint64_t>(Now.QuadPart), Rate = static_cast<uint64_t>(Win.Frequency.QuadPart);
  // Seconds and remainder are scaled apart so the product cannot overflow: 25000000 counts at
  // 10000000 Hz give 2000000 + 500000.
  return Count / Rate * 1000000 + Count % Rate * 1000000 / Rate;
}

uint64_t Win32TicksMs() { return Win32TicksUs() / 1000; }

void Win32SleepUs(uint32_t Microseconds) {
  Win32StartOnce();
  LARGE_INTEGER Due{};
  Due.QuadPart = -static_cast<LONGLONG>(Microseconds) * 10;  // relative, in 100 ns
  if (!SetWaitableTimer(Win.Timer, &Due, 0, nullptr, nullptr, FALSE)) {
    ::Sleep((Microseconds + 999) / 1000);
    return;
  }
  const HANDLE Wake[] = {Win.InputArrived, Win.Timer};
  // Input queued before the pause ends it at once, since the event stays set until a wait takes
  // it.
  WaitForMultipleObjects(2, Wake, FALSE, INFINITE);
}
