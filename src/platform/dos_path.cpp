// SPDX-License-Identifier: MIT
#include "platform/dos_path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#ifndef __EMSCRIPTEN__
#include <link.h>
#include <sys/auxv.h>
#endif
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory.h"

namespace {

#ifndef VELMORA_INSTALLED_DATA_DIR
#define VELMORA_INSTALLED_DATA_DIR "/usr/local/share/velmora"
#endif
constexpr char InstalledDataFolder[] = VELMORA_INSTALLED_DATA_DIR;

#ifdef __EMSCRIPTEN__
// A page has no program file and no loader; its main sets the data drive.
const char* ProgramInterpreter() { return nullptr; }
const char* PathGivenToLoader() { return nullptr; }
#else
// The dynamic loader named in the program's own headers, or nullptr.
const char* ProgramInterpreter() {
  const char* Found = nullptr;
  dl_iterate_phdr(
      [](dl_phdr_info* Info, std::size_t, void* Out) {
        for (int I = 0; I < Info->dlpi_phnum; ++I) {
          if (Info->dlpi_phdr[I].p_type == PT_INTERP) {
            *static_cast<const char**>(Out) = reinterpret_cast<const char*>(Info->dlpi_addr + Info->dlpi_phdr[I].p_vaddr);
          }
        }
        return 1;  // the first object is the program itself
      },
      &Found);
  return Found;
}

// The program's path as given to the dynamic loader that started it.
const char* PathGivenToLoader() { return reinterpret_cast<const char*>(getauxval(AT_EXECFN)); }
#endif

char DataDrive[HostPathCapacity];
bool DataDriveKnown = false;  // false: not looked up yet
bool DataDriveAbsent = false;

// The folder the program was started from, or false. /proc/self/exe names the
// dynamic loader when the program was started through it; the loader then leaves
// the program's own path in AT_EXECFN.
bool ExecutablePath(char (&Exe)[HostPathCapacity]) {
  const ssize_t Length = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (Length <= 0) return false;
  Exe[Length] = '\0';
  const char* Loader = ProgramInterpreter();
  struct stat Self {}, Interp {};
  if (!Loader || stat(Exe, &Self) != 0 || stat(Loader, &Interp) != 0 || Self.st_dev != Interp.st_dev ||
      Self.st_ino != Interp.st_ino) {
    return true;
  }
  const char* Given = PathGivenToLoader();
  char Resolved[PATH_MAX];
  if (!Given || !realpath(Given, Resolved)) return false;
  return std::snprintf(Exe, sizeof Exe, "%s", Resolved) < static_cast<int>(sizeof Exe);
}

const char* DataDriveFolder() {
  if (!DataDriveKnown) {
    DataDriveKnown = true;
    char Exe[HostPathCapacity];
    DataDriveAbsent = true;
    if (ExecutablePath(Exe)) {
      // DIR/bin/velmora -> DIR/share/velmora
      char* Slash = std::strrchr(Exe, '/');
      if (Slash) *Slash = '\0';
      Slash = std::strrchr(Exe, '/');
      if (Slash) {
        *Slash = '\0';
        const int Written = snprintf(DataDrive, sizeof DataDrive, "%s/share/velmora", Exe);
        DataDriveAbsent = Written < 0 || static_cast<std::size_t>(Written) >= sizeof DataDrive;
      }
    } else {
      // Without /proc the program cannot tell where it is: the configured install's.
      const int Written = snprintf(DataDrive, sizeof DataDrive, "%s", InstalledDataFolder);
      DataDriveAbsent = Written <= 0 || static_cast<std::size_t>(Written) >= sizeof DataDrive;
    }
  }
  return DataDriveAbsent ? nullptr : DataDrive;
}

bool Append(char* Path, std::size_t Capacity, const char* Part, std::size_t PartLength) {
  const std::size_t Length = std::strlen(Path);
  if (Length + 1 + PartLength + 1 > Capacity) return false;
  Path[Length] = '/';
  std::memcpy(Path + Length + 1, Part, PartLength);
  Path[Length + 1 + PartLength] = '\0';
  return true;
}

// Adds the entry of Folder whose name equals Name but for case; an exact match wins,
// then the smallest in byte order, so the choice does not depend on directory order.
// A folder that cannot be read is "not found" only when it is not there: out of
// memory or descriptors must not start a search elsewhere.
FileStatus AppendMatching(char* Folder, std::size_t Capacity, const char* Name, std::size_t Length) {
  char Wanted[256];
  if (Length >= sizeof Wanted) return FileStatus::NotFound;
  std::memcpy(Wanted, Name, Length);
  Wanted[Length] = '\0';

  DIR* Dir = opendir(Folder);
  if (!Dir) {
    if (errno == ENOENT || errno == ENOTDIR) return FileStatus::NotFound;
    return errno == ENOMEM ? FileStatus::NoMemory : FileStatus::Unreadable;
  }
  char Best[256] = "";
  bool Found = false;
  while (const dirent* Entry = readdir(Dir)) {
    if (strcasecmp(Entry->d_name, Wanted) != 0) continue;
    if (std::strcmp(Entry->d_name, Wanted) == 0) {
      std::snprintf(Best, sizeof Best, "%s", Entry->d_name);
      Found = true;
      break;
    }
    if (!Found || std::strcmp(Entry->d_name, Best) < 0) {
      std::snprintf(Best, sizeof Best, "%s", Entry->d_name);
      Found = true;
    }
  }
  closedir(Dir);
  return Found && Append(Folder, Capacity, Best, std::strlen(Best)) ? FileStatus::Ok : FileStatus::NotFound;
}

}  // namespace

void SetDataDrive(const char* HostFolder) {
  DataDriveKnown = true;
  DataDriveAbsent = HostFolder == nullptr;
  if (HostFolder) snprintf(DataDrive, sizeof DataDrive, "%s", HostFolder);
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
  } else {
    std::strcpy(HostPath, ".");
  }

  bool Any = false;
  while (*Rest != '\0') {
    if (*Rest == '\\' || *Rest == '/') {
      ++Rest;
      continue;
    }
    std::size_t Length = 0;
    while (Rest[Length] != '\0' && Rest[Length] != '\\' && Rest[Length] != '/') ++Length;
    if (Length == 1 && Rest[0] == '.') {
      Rest += Length;
      continue;
    }
    if (Length == 2 && Rest[0] == '.' && Rest[1] == '.') return FileStatus::NotFound;
    if (std::memchr(Rest, ':', Length)) return FileStatus::NotFound;
    if (const FileStatus Status = AppendMatching(HostPath, Capacity, Rest, Length); Status != FileStatus::Ok) {
      return Status;
    }
    Any = true;
    Rest += Length;
  }
  return Any ? FileStatus::Ok : FileStatus::NotFound;
}

FileStatus ReadDosFile(const char* DosPath, std::size_t MaxSize, uint8_t*& Data,
                       std::size_t& Size) {
  Data = nullptr;
  Size = 0;
  char Path[HostPathCapacity];
  const FileStatus Resolved = ResolveDosPath(DosPath, Path, sizeof Path);
  if (Resolved != FileStatus::Ok) return Resolved;

  // Non-blocking, so a FIFO of that name cannot hold the program at open.
  const int Fd = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return errno == ENOMEM ? FileStatus::NoMemory : FileStatus::Unreadable;
  struct stat Info {};
  if (fstat(Fd, &Info) != 0) {
    close(Fd);
    return FileStatus::Unreadable;
  }
  if (!S_ISREG(Info.st_mode)) {
    close(Fd);
    return FileStatus::NotAFile;
  }
  if (static_cast<unsigned long long>(Info.st_size) > MaxSize) {
    close(Fd);
    return FileStatus::TooLarge;
  }
  const std::size_t Expected = static_cast<std::size_t>(Info.st_size);
  uint8_t* Block = static_cast<uint8_t*>(PlatformAlloc(Expected));
  if (!Block) {
    close(Fd);
    return FileStatus::NoMemory;
  }
  std::size_t Got = 0;
  while (Got < Expected) {
    const ssize_t N = read(Fd, Block + Got, Expected - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Got += static_cast<std::size_t>(N);
  }
  close(Fd);
  if (Got != Expected) {
    PlatformFree(Block);
    return FileStatus::Unreadable;
  }
  Data = Block;
  Size = Got;
  return FileStatus::Ok;
}
