// SPDX-License-Identifier: MIT
// For the Windows tests only: waits for a message box titled "Velmora", writes its
// text to standard output as UTF-8 and presses its OK button, as a person reading it
// would. Exits 1 when none shows within a minute.
#include <windows.h>

#include <stdio.h>

int main(void) {
  for (int Tries = 0; Tries < 1200; ++Tries) {
    HWND Box = FindWindowW(L"#32770", L"Velmora");
    wchar_t Text[4096];
    // The message is the box's static text, whose number is 0xFFFF.
    if (Box && GetDlgItemTextW(Box, 0xFFFF, Text, 4096) > 0) {
      char Utf8[16384];
      const int Length = WideCharToMultiByte(CP_UTF8, 0, Text, -1, Utf8, sizeof Utf8, NULL, NULL);
      if (Length > 0) fwrite(Utf8, 1, (size_t)Length - 1, stdout);
      fflush(stdout);
      PostMessageW(Box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}
