// SPDX-License-Identifier: MIT
#include <windows.h>

#include "hosts/win32/host_win32_internal.h"

bool Win32Detect() {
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
