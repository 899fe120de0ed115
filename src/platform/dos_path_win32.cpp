// SPDX-License-Identifier: MIT
// DOS file names on Windows: drive P: is the folder that holds velmora.exe (its
// Graph folder next to the program), found from GetModuleFileNameW. Host paths are
// kept in UTF-8 in the long form (\\?\C:\...), so long and non-ASCII names work and
// device names such as CON are plain file names; every call is the UTF-16 one.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/dos_path_os.h"
#include "platform/os_win32.h"

namespace {

// Windows' own limit for a long-form path, in UTF-16 units.
constexpr std::size_t WidePathCapacity = 32768;

// The buffers are here rather than on the stack: each holds the deepest path
// Windows allows, about 96 KiB in UTF-8.
struct DosPathState {
  char DataDrive[HostPathCapacity];
  bool Known;   // false: not looked up yet
  bool Absent;
  wchar_t Wide[WidePathCapacity];    // scratch for conversions
  wchar_t Scratch[WidePathCapacity];
  char Folder[HostPathCapacity];     // the program's folder while it is looked up
  char Pattern[HostPathCapacity];    // a folder listing's pattern
};

DosPathState Paths;

// The long form of a path, absolute, in UTF-8.
bool LongForm(const char* Path, char* Out, std::size_t Capacity) {
  if (!Utf8ToWide(Path, Paths.Scratch, WidePathCapacity)) return false;
  const wchar_t* Wide = Paths.Scratch;
  if (std::wcsncmp(Wide, L"\\\\?\\", 4) == 0) return WideToUtf8(Wide, Out, Capacity);
  const DWORD Length = GetFullPathNameW(Wide, WidePathCapacity - 8, Paths.Wide, nullptr);
  if (Length == 0 || Length >= WidePathCapacity - 8) return false;
  // \\server\share\x becomes \\?\UNC\server\share\x; C:\x becomes \\?\C:\x.
  const bool Unc = Paths.Wide[0] == L'\\' && Paths.Wide[1] == L'\\';
  const wchar_t* Prefix = Unc ? L"\\\\?\\UNC" : L"\\\\?\\";
  const wchar_t* Rest = Unc ? Paths.Wide + 1 : Paths.Wide;
  std::swprintf(Paths.Scratch, WidePathCapacity, L"%ls%ls", Prefix, Rest);
  std::size_t End = std::wcslen(Paths.Scratch);
  // No trailing separator, so names are appended with exactly one.
  while (End > 7 && Paths.Scratch[End - 1] == L'\\' && Paths.Scratch[End - 2] != L':') Paths.Scratch[--End] = 0;
  return WideToUtf8(Paths.Scratch, Out, Capacity);
}

}  // namespace

const char* DataDriveFolder() {
  if (!Paths.Known) {
    Paths.Known = true;
    Paths.Absent = true;
    const DWORD Length = GetModuleFileNameW(nullptr, Paths.Wide, WidePathCapacity);
    if (Length == 0 || Length >= WidePathCapacity) return nullptr;
    // FOLDER\velmora.exe -> FOLDER
    wchar_t* Slash = std::wcsrchr(Paths.Wide, L'\\');
    if (!Slash) return nullptr;
    *Slash = 0;
    Paths.Absent = !WideToUtf8(Paths.Wide, Paths.Folder, sizeof Paths.Folder) ||
                   !LongForm(Paths.Folder, Paths.DataDrive, sizeof Paths.DataDrive);
  }
  return Paths.Absent ? nullptr : Paths.DataDrive;
}

void SetDataDrive(const char* HostFolder) {
  Paths.Known = true;
  Paths.Absent = HostFolder == nullptr || !LongForm(HostFolder, Paths.DataDrive, sizeof Paths.DataDrive);
}

bool CurrentFolder(char* Out, std::size_t Capacity) { return LongForm(".", Out, Capacity); }

FileStatus ListFolder(const char* Folder, bool (*Visit)(const char* Name, void* Context), void* Context) {
  const int Written = std::snprintf(Paths.Pattern, sizeof Paths.Pattern, "%s\\*", Folder);
  if (Written < 0 || static_cast<std::size_t>(Written) >= sizeof Paths.Pattern) return FileStatus::NotFound;
  if (!Utf8ToWide(Paths.Pattern, Paths.Wide, WidePathCapacity)) return FileStatus::NotFound;
  WIN32_FIND_DATAW Entry;
  const HANDLE Find = FindFirstFileExW(Paths.Wide, FindExInfoBasic, &Entry, FindExSearchNameMatch, nullptr, 0);
  if (Find == INVALID_HANDLE_VALUE) {
    const DWORD Error = GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND || Error == ERROR_DIRECTORY ||
        Error == ERROR_INVALID_NAME) {
      return FileStatus::NotFound;
    }
    return Error == ERROR_NOT_ENOUGH_MEMORY || Error == ERROR_OUTOFMEMORY ? FileStatus::NoMemory
                                                                           : FileStatus::Unreadable;
  }
  do {
    char Name[1024];
    if (WideToUtf8(Entry.cFileName, Name, sizeof Name) && !Visit(Name, Context)) break;
  } while (FindNextFileW(Find, &Entry));
  FindClose(Find);
  return FileStatus::Ok;
}

FileStatus OpenHostFile(const char* Path, HostFile& File, unsigned long long& Size) {
  if (!Utf8ToWide(Path, Paths.Wide, WidePathCapacity)) return FileStatus::Unreadable;
  const DWORD Attributes = GetFileAttributesW(Paths.Wide);
  if (Attributes == INVALID_FILE_ATTRIBUTES) return FileStatus::Unreadable;
  if (Attributes & FILE_ATTRIBUTE_DIRECTORY) return FileStatus::NotAFile;
  const HANDLE Handle = CreateFileW(Paths.Wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) return FileStatus::Unreadable;
  LARGE_INTEGER Length{};
  if (GetFileType(Handle) != FILE_TYPE_DISK) {
    CloseHandle(Handle);
    return FileStatus::NotAFile;
  }
  if (!GetFileSizeEx(Handle, &Length)) {
    CloseHandle(Handle);
    return FileStatus::Unreadable;
  }
  File.Handle = reinterpret_cast<intptr_t>(Handle);
  Size = static_cast<unsigned long long>(Length.QuadPart);
  return FileStatus::Ok;
}

std::size_t ReadHostFile(HostFile File, uint8_t* Into, std::size_t Length) {
  DWORD Chunk = 0;
  const DWORD Want = Length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Length);
  if (!ReadFile(reinterpret_cast<HANDLE>(File.Handle), Into, Want, &Chunk, nullptr)) return 0;
  return Chunk;
}

void CloseHostFile(HostFile File) { CloseHandle(reinterpret_cast<HANDLE>(File.Handle)); }
