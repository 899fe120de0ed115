// SPDX-License-Identifier: MIT
// What the platform layer needs from Windows: the console of the program that
// started this one (cmd.exe, PowerShell) for the failure lines and "^C", Ctrl+C and
// Ctrl+Break in that console, and a message box for a failure line when there is
// no console and no standard error at all (started from Explorer).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/host.h"
#include "platform/os_win32.h"
#include "platform/runtime.h"

namespace {

struct OsState {
  bool Started;
  HANDLE Console;  // the parent's console screen, or nullptr
  char Line[256];  // a line for the message box, until its end arrives
  std::size_t LineLength;
};

OsState Os;

// Ctrl+C or Ctrl+Break in the console ends the run as SIGINT does on a terminal:
// at once, with no clean-up; the console echoes "^C" itself.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT) TerminateProcess(GetCurrentProcess(), 255);
  return FALSE;
}

bool Usable(HANDLE Handle) { return Handle != nullptr && Handle != INVALID_HANDLE_VALUE; }

bool WriteAll(HANDLE Handle, const char* Bytes, std::size_t Length) {
  while (Length > 0) {
    DWORD Written = 0;
    const DWORD Chunk = Length > 65536 ? 65536 : static_cast<DWORD>(Length);
    if (!WriteFile(Handle, Bytes, Chunk, &Written, nullptr) || Written == 0) return false;
    Bytes += Written;
    Length -= Written;
  }
  return true;
}

// Started from Explorer, a missing driver file most often means velmora.exe was
// opened inside the zip, which Explorer extracts alone: the box says what to do.
constexpr char MissingDriver[] = "InitGraph (Device driver file not found (";
constexpr wchar_t ExtractFirst[] =
    L"\n\nVelmora needs the Graph folder that comes with it, beside velmora.exe. If you "
    L"opened velmora.exe inside the zip, extract the whole folder first (right-click the zip, "
    L"Extract All), then start velmora.exe in the extracted folder.";

void ShowLine() {
  const std::size_t Length = Os.LineLength;
  Os.LineLength = 0;
  Os.Line[Length] = '\0';
  // The break key is the person's own doing: a dialog after it would only be in the way.
  if (Length == 0 || (Length == 2 && Os.Line[0] == '^' && Os.Line[1] == 'C')) return;
  wchar_t Text[sizeof Os.Line + sizeof ExtractFirst / sizeof ExtractFirst[0]];
  if (!Utf8ToWide(Os.Line, Text, sizeof Os.Line)) {
    for (std::size_t I = 0; I <= Length; ++I) Text[I] = static_cast<unsigned char>(Os.Line[I]);
  }
  if (std::strncmp(Os.Line, MissingDriver, sizeof MissingDriver - 1) == 0) std::wcscat(Text, ExtractFirst);
  MessageBoxW(nullptr, Text, L"Velmora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

// Collects a line for the message box; the bell and the carriage return are the
// terminal's business, the box beeps by itself.
void CollectForBox(const char* Bytes, std::size_t Length) {
  for (std::size_t I = 0; I < Length; ++I) {
    const char C = Bytes[I];
    if (C == '\n') {
      ShowLine();
    } else if (C != '\r' && C != 7 && Os.LineLength + 1 < sizeof Os.Line) {
      Os.Line[Os.LineLength++] = C;
    }
  }
}

}  // namespace

bool Utf8ToWide(const char* Utf8, wchar_t* Out, std::size_t Capacity) {
  if (Capacity == 0 || Capacity > 0x7FFFFFFF) return false;
  const int Made = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8, -1, Out,
                                       static_cast<int>(Capacity));
  return Made > 0;
}

bool WideToUtf8(const wchar_t* Wide, char* Out, std::size_t Capacity) {
  if (Capacity == 0 || Capacity > 0x7FFFFFFF) return false;
  const int Made = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide, -1, Out,
                                       static_cast<int>(Capacity), nullptr, nullptr);
  return Made > 0;
}

void StartRuntime() {
  // The program writes "\r\n" itself; text mode would make that "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  if (Os.Started) return;  // tests start the program more than once in one process
  Os.Started = true;
  // A windowed program has no console of its own; the one it was started from is
  // where the person looks for its lines, as a terminal is on Linux.
  // Access denied: the process has a console already (Wine gives one to a windowed
  // program started from a terminal).
  if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
    const HANDLE Console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Usable(Console)) Os.Console = Console;
    // Standard output not redirected: run-time error lines go to the console too.
    if (!Usable(GetStdHandle(STD_OUTPUT_HANDLE)) && std::freopen("CONOUT$", "wb", stdout)) {
      _setmode(_fileno(stdout), _O_BINARY);
    }
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WriteToTerminal(const char* Bytes, std::size_t Length) {
  if (Os.Console && WriteAll(Os.Console, Bytes, Length)) return;
  const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
  if (Usable(Error) && WriteAll(Error, Bytes, Length)) return;
  CollectForBox(Bytes, Length);
}
