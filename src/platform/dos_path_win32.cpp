// SPDX-License-Identifier: MIT
// DOS file names on Windows: drive P: is the folder that holds velmora.exe (its
// Graph folder next to the program), found from GetModuleFileNameW. Host paths are
// kept in UTF-8 in the long form (\\?\C:\...), so long and non-ASCII names work and
// device names such as CON are plain file names; every call is the UTF-16 one.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/dos_path.h"
#include "platform/memory.h"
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
  char File[HostPathCapacity];       // the file ReadDosFile opens
};

DosPathState Paths;

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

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

bool Append(char* Path, std::size_t Capacity, const char* Part, std::size_t PartLength) {
  const std::size_t Length = std::strlen(Path);
  if (Length + 1 + PartLength + 1 > Capacity) return false;
  Path[Length] = '\\';
  std::memcpy(Path + Length + 1, Part, PartLength);
  Path[Length + 1 + PartLength] = '\0';
  return true;
}

// Case folds ASCII letters only, as DOS names do; other bytes must be equal.
int CompareFolded(const char* A, const char* B) {
  for (;; ++A, ++B) {
    unsigned char X = static_cast<unsigned char>(*A), Y = static_cast<unsigned char>(*B);
    if (X >= 'A' && X <= 'Z') X = static_cast<unsigned char>(X - 'A' + 'a');
    if (Y >= 'A' && Y <= 'Z') Y = static_cast<unsigned char>(Y - 'A' + 'a');
    if (X != Y || X == 0) return X - Y;
  }
}

// Adds the entry of Folder whose name equals Name but for case; an exact match wins,
// then the smallest in byte order, so the choice does not depend on directory order.
// A folder that cannot be read is "not found" only when it is not there: out of
// memory or a refused folder must not start a search elsewhere.
FileStatus AppendMatching(char* Folder, std::size_t Capacity, const char* Name, std::size_t Length) {
  char Wanted[256];
  if (Length >= sizeof Wanted) return FileStatus::NotFound;
  std::memcpy(Wanted, Name, Length);
  Wanted[Length] = '\0';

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
  char Best[1024] = "";
  bool Found = false;
  do {
    char Here[1024];
    if (!WideToUtf8(Entry.cFileName, Here, sizeof Here) || CompareFolded(Here, Wanted) != 0) continue;
    if (std::strcmp(Here, Wanted) == 0) {
      std::snprintf(Best, sizeof Best, "%s", Here);
      Found = true;
      break;
    }
    if (!Found || std::strcmp(Here, Best) < 0) {
      std::snprintf(Best, sizeof Best, "%s", Here);
      Found = true;
    }
  } while (FindNextFileW(Find, &Entry));
  FindClose(Find);
  return Found && Append(Folder, Capacity, Best, std::strlen(Best)) ? FileStatus::Ok : FileStatus::NotFound;
}

}  // namespace

void SetDataDrive(const char* HostFolder) {
  Paths.Known = true;
  Paths.Absent = HostFolder == nullptr || !LongForm(HostFolder, Paths.DataDrive, sizeof Paths.DataDrive);
}

FileStatus ResolveDosPath(const char* DosPath, char* HostPath, std::size_t Capacity) {
  if (Capacity < 2) return FileStatus::NotFound;
  const char* Rest = DosPath;
  if (Rest[0] != '\0' && Rest[1] == ':') {
    if (Rest[0] != 'P' && Rest[0] != 'p') return FileStatus::NotFound;  // no such drive
    const char* Folder = DataDriveFolder();
    if (!Folder) return FileStatus::NotFound;
    if (std::strlen(Folder) + 1 > Capacity) return FileStatus::NotFound;
    std::strcpy(HostPath, Folder);
    Rest += 2;
  } else if (!LongForm(".", HostPath, Capacity)) {
    return FileStatus::NotFound;
  }

  bool Any = false;
  while (*Rest != '\0') {
    if (IsSeparator(*Rest)) {
      ++Rest;
      continue;
    }
    std::size_t Length = 0;
    while (Rest[Length] != '\0' && !IsSeparator(Rest[Length])) ++Length;
    if (Length == 1 && Rest[0] == '.') {
      Rest += Length;
      continue;
    }
    if (Length == 2 && Rest[0] == '.' && Rest[1] == '.') return FileStatus::NotFound;
    // Wildcards would make the folder listing match other names; a colon names a stream.
    for (std::size_t I = 0; I < Length; ++I) {
      if (Rest[I] == ':' || Rest[I] == '*' || Rest[I] == '?') return FileStatus::NotFound;
    }
    if (const FileStatus Status = AppendMatching(HostPath, Capacity, Rest, Length); Status != FileStatus::Ok) {
      return Status;
    }
    Any = true;
    Rest += Length;
  }
  return Any ? FileStatus::Ok : FileStatus::NotFound;
}

FileStatus ReadDosFile(const char* DosPath, std::size_t MaxSize, uint8_t*& Data, std::size_t& Size) {
  Data = nullptr;
  Size = 0;
  const FileStatus Resolved = ResolveDosPath(DosPath, Paths.File, sizeof Paths.File);
  if (Resolved != FileStatus::Ok) return Resolved;
  if (!Utf8ToWide(Paths.File, Paths.Wide, WidePathCapacity)) return FileStatus::Unreadable;

  const DWORD Attributes = GetFileAttributesW(Paths.Wide);
  if (Attributes == INVALID_FILE_ATTRIBUTES) return FileStatus::Unreadable;
  if (Attributes & FILE_ATTRIBUTE_DIRECTORY) return FileStatus::NotAFile;
  const HANDLE File = CreateFileW(Paths.Wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return FileStatus::Unreadable;
  LARGE_INTEGER Length{};
  if (GetFileType(File) != FILE_TYPE_DISK) {
    CloseHandle(File);
    return FileStatus::NotAFile;
  }
  if (!GetFileSizeEx(File, &Length)) {
    CloseHandle(File);
    return FileStatus::Unreadable;
  }
  if (static_cast<unsigned long long>(Length.QuadPart) > MaxSize) {
    CloseHandle(File);
    return FileStatus::TooLarge;
  }
  const std::size_t Expected = static_cast<std::size_t>(Length.QuadPart);
  uint8_t* Block = static_cast<uint8_t*>(PlatformAlloc(Expected));
  if (!Block) {
    CloseHandle(File);
    return FileStatus::NoMemory;
  }
  std::size_t Got = 0;
  while (Got < Expected) {
    DWORD Chunk = 0;
    const DWORD Want = Expected - Got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Expected - Got);
    if (!ReadFile(File, Block + Got, Want, &Chunk, nullptr) || Chunk == 0) break;
    Got += Chunk;
  }
  CloseHandle(File);
  if (Got != Expected) {
    PlatformFree(Block);
    return FileStatus::Unreadable;
  }
  Data = Block;
  Size = Got;
  return FileStatus::Ok;
}
