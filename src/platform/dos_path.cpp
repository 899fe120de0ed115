// SPDX-License-Identifier: MIT
// DOS names resolved on the host, the same on every system: the drive, the
// separators, "." and "..", names matched without regard to case, and whole files
// read up to a bound. The system's side is dos_path_os.h.
#include "platform/dos_path.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_path_os.h"
#include "platform/memory.h"

namespace {

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

bool Append(char* Path, std::size_t Capacity, const char* Part, std::size_t PartLength) {
  const std::size_t Length = std::strlen(Path);
  if (Length + 1 + PartLength + 1 > Capacity) return false;
  Path[Length] = HostSeparator;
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

// A name's UTF-8 may take three bytes for each of 255 UTF-16 units.
constexpr std::size_t EntryCapacity = 1024;

struct Matching {
  const char* Wanted;
  char Best[EntryCapacity];
  bool Found;
};

// An exact match wins, then the smallest in byte order, so the choice does not depend
// on the order of the folder's listing.
bool Consider(const char* Name, void* Context) {
  auto& Match = *static_cast<Matching*>(Context);
  if (std::strlen(Name) >= EntryCapacity || CompareFolded(Name, Match.Wanted) != 0) return true;
  const bool Exact = std::strcmp(Name, Match.Wanted) == 0;
  if (Exact || !Match.Found || std::strcmp(Name, Match.Best) < 0) {
    std::snprintf(Match.Best, sizeof Match.Best, "%s", Name);
    Match.Found = true;
  }
  return !Exact;
}

// Adds the entry of Folder whose name equals Name but for case. A folder that cannot
// be read is "not found" only when it is not there: out of memory or a refused folder
// must not start a search elsewhere.
FileStatus AppendMatching(char* Folder, std::size_t Capacity, const char* Name, std::size_t Length) {
  char Wanted[256];
  if (Length >= sizeof Wanted) return FileStatus::NotFound;
  std::memcpy(Wanted, Name, Length);
  Wanted[Length] = '\0';
  Matching Match{Wanted, "", false};
  if (const FileStatus Listed = ListFolder(Folder, Consider, &Match); Listed != FileStatus::Ok) return Listed;
  return Match.Found && Append(Folder, Capacity, Match.Best, std::strlen(Match.Best)) ? FileStatus::Ok
                                                                                      : FileStatus::NotFound;
}

// The host path ReadDosFile opens; a long-form Windows path is far too large for the stack.
char FilePath[HostPathCapacity];

}  // namespace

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
  } else if (!CurrentFolder(HostPath, Capacity)) {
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
    // No DOS name holds a wildcard, and a colon past the drive names a stream on
    // Windows: such a name is no file on any system.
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
  const FileStatus Resolved = ResolveDosPath(DosPath, FilePath, sizeof FilePath);
  if (Resolved != FileStatus::Ok) return Resolved;

  HostFile File{};
  unsigned long long Length = 0;
  if (const FileStatus Opened = OpenHostFile(FilePath, File, Length); Opened != FileStatus::Ok) return Opened;
  if (Length > MaxSize) {
    CloseHostFile(File);
    return FileStatus::TooLarge;
  }
  const std::size_t Expected = static_cast<std::size_t>(Length);
  uint8_t* Block = static_cast<uint8_t*>(PlatformAlloc(Expected));
  if (!Block) {
    CloseHostFile(File);
    return FileStatus::NoMemory;
  }
  std::size_t Got = 0;
  while (Got < Expected) {
    const std::size_t Chunk = ReadHostFile(File, Block + Got, Expected - Got);
    if (Chunk == 0) break;
    Got += Chunk;
  }
  CloseHostFile(File);
  if (Got != Expected) {
    PlatformFree(Block);
    return FileStatus::Unreadable;
  }
  Data = Block;
  Size = Got;
  return FileStatus::Ok;
}
