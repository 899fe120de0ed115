// SPDX-License-Identifier: MIT
// A stand-in XInput DLL for the Windows tests only: four controller slots that play
// a script. The test appends lines to the file VELMORA_PAD_SCRIPT names; each line
// takes effect at the program's next question about its slot, in file order, so
// every state in the script is read exactly once however fast the program runs:
//
//   plug S | unplug S            slot S (0..3) gains or loses its controller
//   press S BUTTON | release S BUTTON
//                                up down left right start back lthumb rthumb
//                                lshoulder rshoulder a b x y
//   stick S X Y                  the left stick, XInput's way (+Y is up)
//   hold S                       one question about slot S with nothing changed
//
// VELMORA_PAD_LOG names a file that gets a line per question ("ask S MS connected"
// or "ask S MS empty", MS from GetTickCount64) and "did LINE" for each line done.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  WORD wButtons;
  BYTE bLeftTrigger, bRightTrigger;
  SHORT sThumbLX, sThumbLY, sThumbRX, sThumbRY;
} Gamepad;

typedef struct {
  DWORD dwPacketNumber;
  Gamepad Pad;
} PadState;

static const struct {
  const char* Name;
  WORD Bit;
} Buttons[] = {
    {"up", 0x0001},     {"down", 0x0002},      {"left", 0x0004},       {"right", 0x0008},
    {"start", 0x0010},  {"back", 0x0020},      {"lthumb", 0x0040},     {"rthumb", 0x0080},
    {"lshoulder", 0x0100}, {"rshoulder", 0x0200}, {"a", 0x1000}, {"b", 0x2000},
    {"x", 0x4000},      {"y", 0x8000},
};

static BOOL Plugged[4];
static Gamepad Pads[4];
static DWORD Packets[4];
static HANDLE Script = INVALID_HANDLE_VALUE, Log = INVALID_HANDLE_VALUE;
static char Pending[65536];
static DWORD PendingLength;

static HANDLE OpenNamed(const wchar_t* Variable, DWORD Access, DWORD Disposition) {
  wchar_t Path[4096];
  DWORD Length = GetEnvironmentVariableW(Variable, Path, 4096);
  if (Length == 0 || Length >= 4096) return INVALID_HANDLE_VALUE;
  return CreateFileW(Path, Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, Disposition,
                     FILE_ATTRIBUTE_NORMAL, NULL);
}

static void Note(const char* Line) {
  DWORD Written;
  if (Log == INVALID_HANDLE_VALUE) return;
  SetFilePointer(Log, 0, NULL, FILE_END);
  WriteFile(Log, Line, (DWORD)strlen(Line), &Written, NULL);
}

static void ReadScript(void) {
  DWORD Got = 0;
  if (Script == INVALID_HANDLE_VALUE || PendingLength >= sizeof Pending - 1) return;
  if (ReadFile(Script, Pending + PendingLength, (DWORD)(sizeof Pending - 1 - PendingLength), &Got, NULL)) {
    PendingLength += Got;
  }
}

static WORD ButtonBit(const char* Name) {
  for (size_t I = 0; I < sizeof Buttons / sizeof Buttons[0]; ++I) {
    if (strcmp(Buttons[I].Name, Name) == 0) return Buttons[I].Bit;
  }
  return 0;
}

// Does the first whole line if it is about Slot.
static void PlayFor(DWORD Slot) {
  char Line[256], Word[32], Name[32], Done[300];
  unsigned S = 0;
  int X = 0, Y = 0;
  char* End;
  size_t Length;
  ReadScript();
  End = memchr(Pending, '\n', PendingLength);
  if (!End) return;
  Length = (size_t)(End - Pending);
  if (Length >= sizeof Line) Length = sizeof Line - 1;
  memcpy(Line, Pending, Length);
  Line[Length] = 0;
  const int Parsed = sscanf(Line, "%31s %u", Word, &S);
  if (Parsed == 2 && S != Slot) return;  // another slot's turn
  if (Parsed != 2 || S >= 4) {
    S = Slot;  // not a line of the script: dropped, and logged as done
  } else if (strcmp(Word, "plug") == 0) {
    Plugged[S] = TRUE;
    memset(&Pads[S], 0, sizeof Pads[S]);
  } else if (strcmp(Word, "unplug") == 0) {
    Plugged[S] = FALSE;
  } else if (strcmp(Word, "press") == 0 && sscanf(Line, "%*s %*u %31s", Name) == 1) {
    Pads[S].wButtons |= ButtonBit(Name);
  } else if (strcmp(Word, "release") == 0 && sscanf(Line, "%*s %*u %31s", Name) == 1) {
    Pads[S].wButtons &= (WORD)~ButtonBit(Name);
  } else if (strcmp(Word, "stick") == 0 && sscanf(Line, "%*s %*u %d %d", &X, &Y) == 2) {
    Pads[S].sThumbLX = (SHORT)X;
    Pads[S].sThumbLY = (SHORT)Y;
  }
  ++Packets[S];
  memmove(Pending, End + 1, PendingLength - (size_t)(End + 1 - Pending));
  PendingLength -= (DWORD)(End + 1 - Pending);
  snprintf(Done, sizeof Done, "did %s\n", Line);
  Note(Done);
}

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD Slot, PadState* State) {
  char Line[64];
  if (Slot >= 4 || !State) return ERROR_BAD_ARGUMENTS;
  PlayFor(Slot);
  snprintf(Line, sizeof Line, "ask %lu %llu %s\n", (unsigned long)Slot, (unsigned long long)GetTickCount64(),
           Plugged[Slot] ? "connected" : "empty");
  Note(Line);
  if (!Plugged[Slot]) return ERROR_DEVICE_NOT_CONNECTED;
  State->dwPacketNumber = Packets[Slot];
  State->Pad = Pads[Slot];
  return ERROR_SUCCESS;
}

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) {
  (void)Instance;
  (void)Reserved;
  if (Reason == DLL_PROCESS_ATTACH) {
    Script = OpenNamed(L"VELMORA_PAD_SCRIPT", GENERIC_READ, OPEN_EXISTING);
    Log = OpenNamed(L"VELMORA_PAD_LOG", GENERIC_WRITE, OPEN_ALWAYS);
    Note("loaded\n");
  }
  return TRUE;
}
