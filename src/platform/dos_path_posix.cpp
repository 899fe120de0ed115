// SPDX-License-Identifier: MIT
// DOS paths on POSIX: drive P: is DIR/share/velmora for the program DIR/bin/velmora.
#include "platform/dos_path_os.h"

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
#include <sys/stat.h>
#include <unistd.h>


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

}  // namespace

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

void SetDataDrive(const char* HostFolder) {
  DataDriveKnown = true;
  DataDriveAbsent = HostFolder == nullptr;
  if (HostFolder) snprintf(DataDrive, sizeof DataDrive, "%s", HostFolder);
}

bool CurrentFolder(char* Out, std::size_t Capacity) {
  if (Capacity < 2) return false;
  std::strcpy(Out, ".");
  return true;
}

FileStatus ListFolder(const char* Folder, bool (*Visit)(const char* Name, void* Context), void* Context) {
  DIR* Dir = opendir(Folder);
  if (!Dir) {
    if (errno == ENOENT || errno == ENOTDIR) return FileStatus::NotFound;
    return errno == ENOMEM ? FileStatus::NoMemory : FileStatus::Unreadable;
  }
  while (const dirent* Entry = readdir(Dir)) {
    if (!Visit(Entry->d_name, Context)) break;
  }
  closedir(Dir);
  return FileStatus::Ok;
}

FileStatus OpenHostFile(const char* Path, HostFile& File, unsigned long long& Size) {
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
  File.Handle = Fd;
  Size = static_cast<unsigned long long>(Info.st_size);
  return FileStatus::Ok;
}

std::size_t ReadHostFile(HostFile File, uint8_t* Into, std::size_t Length) {
  for (;;) {
    const ssize_t N = read(static_cast<int>(File.Handle), Into, Length);
    if (N < 0 && errno == EINTR) continue;
    return N > 0 ? static_cast<std::size_t>(N) : 0;
  }
}

void CloseHostFile(HostFile File) { close(static_cast<int>(File.Handle)); }
