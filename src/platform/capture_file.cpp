// SPDX-License-Identifier: MIT
// Capture files on Linux: written as a file without a name (O_TMPFILE), linked under
// its name only when whole, so a run that ends or is killed first leaves nothing. On a
// file system without such files, a hidden temporary name, renamed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/capture.h"

namespace {

bool Fail(CaptureText& Error, int Errno) {
  Error = std::strerror(Errno);
  return false;
}

void CloseFds(CaptureFile& File) {
  if (File.Fd >= 0) close(File.Fd);
  if (File.FolderFd >= 0) close(File.FolderFd);
  File.Fd = File.FolderFd = -1;
}

// Links the nameless file as Name: through /proc, or without it where the process may.
int LinkNameless(const CaptureFile& File, const char* Name) {
  char Self[64];
  std::snprintf(Self, sizeof Self, "/proc/self/fd/%d", File.Fd);
  if (linkat(AT_FDCWD, Self, File.FolderFd, Name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  if (linkat(File.Fd, "", File.FolderFd, Name, AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

}  // namespace

CaptureTime CaptureTimeNow() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec};
}

bool OpenCaptureFile(CaptureFile& File, const char* Folder, CaptureText& Error) {
  DropCaptureFile(File);
  File.Folder = Folder;
  File.Written = 0;
  File.FolderFd = open(Folder[0] ? Folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (File.FolderFd < 0) return Fail(Error, errno);
  File.Fd = openat(File.FolderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (File.Fd >= 0) return true;
  const int Why = errno;
  if (Why != EOPNOTSUPP && Why != EISDIR && Why != EINVAL) {
    CloseFds(File);
    return Fail(Error, Why);
  }
  // No nameless files here: a hidden name of our own, never one that exists.
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    char Name[64];
    std::snprintf(Name, sizeof Name, ".velmora-%ld-%d.part", static_cast<long>(getpid()), Attempt);
    File.Fd = openat(File.FolderFd, Name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (File.Fd >= 0) {
      File.TempName = Name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int Last = errno;
  CloseFds(File);
  return Fail(Error, Last);
}

bool WriteCaptureFile(CaptureFile& File, const Bytes& Data, CaptureText& Error) {
  const uint8_t* At = Data.data();
  std::size_t Left = Data.size();
  while (Left > 0) {
    const ssize_t Written = write(File.Fd, At, Left);
    if (Written < 0) {
      if (errno == EINTR) continue;
      return Fail(Error, errno);
    }
    At += Written;
    Left -= static_cast<std::size_t>(Written);
    File.Written += static_cast<uint64_t>(Written);
  }
  return true;
}

bool KeepCaptureFile(CaptureFile& File, const CaptureTime& When, const char* Extension, CaptureText& Path,
                     CaptureText& Error) {
  // A full disk may only show when the data reaches it.
  if (fdatasync(File.Fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int Why = errno;
    DropCaptureFile(File);
    return Fail(Error, Why);
  }
  for (int Attempt = 1; Attempt < 1000; ++Attempt) {
    const CaptureText Name = CaptureName(When, Attempt, Extension);
    const int Why = File.TempName.empty()
                        ? LinkNameless(File, Name.c_str())
                        : (linkat(File.FolderFd, File.TempName.c_str(), File.FolderFd, Name.c_str(), 0) == 0 ? 0 : errno);
    if (Why == EEXIST) continue;
    if (Why != 0) {
      DropCaptureFile(File);
      return Fail(Error, Why);
    }
    Path = File.Folder;
    if (!Path.empty()) Path += "/";
    Path += Name.c_str();
    DropCaptureFile(File);  // the temporary name only; the file keeps its own
    return true;
  }
  DropCaptureFile(File);
  return Fail(Error, EEXIST);
}

void DropCaptureFile(CaptureFile& File) {
  if (!File.TempName.empty() && File.FolderFd >= 0) unlinkat(File.FolderFd, File.TempName.c_str(), 0);
  File.TempName.clear();
  CloseFds(File);
}
