// SPDX-License-Identifier: MIT
/* Preloaded into the real program by the capture tests: a disk that fills up, for the
   capture files alone, without mount rights. Files the program opens without a name
   (O_TMPFILE) or under a hidden ".velmora-" name take VELMORA_DISK_ROOM bytes in all;
   a write past them fails with ENOSPC, as on a full disk. Everything else is untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define NEXT(Name)                          \
  __extension__({                           \
    void* Found_ = dlsym(RTLD_NEXT, #Name); \
    __typeof__(&Name) Next_;                \
    memcpy(&Next_, &Found_, sizeof Next_);  \
    Next_;                                  \
  })

static char Capture[1024];  /* descriptors of capture files */
static long Room = -1;

static int IsCapture(const char* Path, int Flags) {
  const char* Base = Path ? strrchr(Path, '/') : NULL;
  Base = Base ? Base + 1 : Path;
  return (Flags & O_TMPFILE) == O_TMPFILE || (Base && strncmp(Base, ".velmora-", 9) == 0);
}

static int Noted(int Fd, const char* Path, int Flags) {
  if (Fd >= 0 && Fd < (int)sizeof Capture) Capture[Fd] = (char)IsCapture(Path, Flags);
  if (Room < 0) {
    const char* Given = getenv("VELMORA_DISK_ROOM");
    Room = Given ? atol(Given) : 0;
  }
  return Fd;
}

int openat(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(Args, mode_t) : 0;
  va_end(Args);
  return Noted(NEXT(openat)(Dir, Path, Flags, Mode), Path, Flags);
}

int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(Args, mode_t) : 0;
  va_end(Args);
  return Noted(NEXT(openat64)(Dir, Path, Flags, Mode), Path, Flags);
}

ssize_t write(int Fd, const void* Data, size_t Count) {
  if (Fd >= 0 && Fd < (int)sizeof Capture && Capture[Fd]) {
    if (Room <= 0) {
      errno = ENOSPC;
      return -1;
    }
    if ((long)Count > Room) Count = (size_t)Room;
    const ssize_t Written = NEXT(write)(Fd, Data, Count);
    if (Written > 0) Room -= Written;
    return Written;
  }
  return NEXT(write)(Fd, Data, Count);
}

int close(int Fd) {
  if (Fd >= 0 && Fd < (int)sizeof Capture) Capture[Fd] = 0;
  return NEXT(close)(Fd);
}
