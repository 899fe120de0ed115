// SPDX-License-Identifier: MIT
/* Preloaded into the real program by the robustness tests: a machine without /proc
   for this process alone, with no privilege and no mount namespace (so it works in a
   plain chroot and in a container). Every path under /proc is "not there".
   VELMORA_MOVE_FROM=DIR and VELMORA_MOVE_TO=DIR show the folder TO at the path FROM
   (the configured install prefix's data folder, without writing there). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int UnderProc(const char* Path) {
  return Path && strncmp(Path, "/proc", 5) == 0 && (Path[5] == '\0' || Path[5] == '/');
}

/* Path, or its place under VELMORA_MOVE_TO when it lies under VELMORA_MOVE_FROM. */
static const char* Moved(const char* Path, char* Buffer, size_t Capacity) {
  const char* From = getenv("VELMORA_MOVE_FROM");
  const char* To = getenv("VELMORA_MOVE_TO");
  if (!Path || !From || !To || !*From) return Path;
  const size_t Length = strlen(From);
  if (strncmp(Path, From, Length) != 0 || (Path[Length] != '\0' && Path[Length] != '/')) return Path;
  if ((size_t)snprintf(Buffer, Capacity, "%s%s", To, Path + Length) >= Capacity) return Path;
  return Buffer;
}

/* The next definition of Name (libc's, or a sanitizer's in between). POSIX's way to
   a function pointer from dlsym, which ISO C does not allow by cast. */
#define NEXT(Name)                                  \
  __extension__({                                   \
    void* Found_ = dlsym(RTLD_NEXT, #Name);         \
    __typeof__(&Name) Next_;                        \
    memcpy(&Next_, &Found_, sizeof Next_);          \
    Next_;                                          \
  })
#define HIDE(Path, Failure)  \
  do {                       \
    if (UnderProc(Path)) {   \
      errno = ENOENT;        \
      return Failure;        \
    }                        \
  } while (0)

ssize_t readlink(const char* Path, char* Out, size_t Size) {
  HIDE(Path, -1);
  return NEXT(readlink)(Path, Out, Size);
}

ssize_t __readlink_chk(const char* Path, char* Out, size_t Size, size_t OutSize) {
  (void)OutSize;
  return readlink(Path, Out, Size);
}

ssize_t readlinkat(int Dir, const char* Path, char* Out, size_t Size) {
  HIDE(Path, -1);
  return NEXT(readlinkat)(Dir, Path, Out, Size);
}

static mode_t ModeOf(int Flags, va_list Args) {
  return (Flags & O_CREAT) || (Flags & O_TMPFILE) == O_TMPFILE ? va_arg(Args, mode_t) : 0;
}

int open(const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = ModeOf(Flags, Args);
  va_end(Args);
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(open)(Moved(Path, Buffer, sizeof Buffer), Flags, Mode);
}

int open64(const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = ModeOf(Flags, Args);
  va_end(Args);
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(open64)(Moved(Path, Buffer, sizeof Buffer), Flags, Mode);
}

int __open_2(const char* Path, int Flags) { return open(Path, Flags); }
int __open64_2(const char* Path, int Flags) { return open64(Path, Flags); }

int openat(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = ModeOf(Flags, Args);
  va_end(Args);
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(openat)(Dir, Moved(Path, Buffer, sizeof Buffer), Flags, Mode);
}

int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  const mode_t Mode = ModeOf(Flags, Args);
  va_end(Args);
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(openat64)(Dir, Moved(Path, Buffer, sizeof Buffer), Flags, Mode);
}

FILE* fopen(const char* Path, const char* Mode) {
  HIDE(Path, NULL);
  char Buffer[4096];
  return NEXT(fopen)(Moved(Path, Buffer, sizeof Buffer), Mode);
}

FILE* fopen64(const char* Path, const char* Mode) {
  HIDE(Path, NULL);
  char Buffer[4096];
  return NEXT(fopen64)(Moved(Path, Buffer, sizeof Buffer), Mode);
}

DIR* opendir(const char* Path) {
  HIDE(Path, NULL);
  char Buffer[4096];
  return NEXT(opendir)(Moved(Path, Buffer, sizeof Buffer));
}

int stat(const char* Path, struct stat* Out) {
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(stat)(Moved(Path, Buffer, sizeof Buffer), Out);
}

int lstat(const char* Path, struct stat* Out) {
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(lstat)(Moved(Path, Buffer, sizeof Buffer), Out);
}

int access(const char* Path, int Mode) {
  HIDE(Path, -1);
  char Buffer[4096];
  return NEXT(access)(Moved(Path, Buffer, sizeof Buffer), Mode);
}
