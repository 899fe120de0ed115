#include "platform/host.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
const HostInterface* Current = nullptr;

bool WriteAll(int Fd, const char* Bytes, std::size_t Length) {
  while (Length > 0) {
    const ssize_t Written = write(Fd, Bytes, Length);
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes += Written;
    Length -= static_cast<std::size_t>(Written);
  }
  return true;
}
}  // namespace

void UseHost(const HostInterface& Host) { Current = &Host; }

const HostInterface& CurrentHost() {
  assert(Current && "UseHost must choose a backend before the program starts");
  return *Current;
}

void WriteToTerminal(const char* Bytes, std::size_t Length) {
  // The console is the person's screen, not standard output: redirecting output
  // must not hide the message.
  const int Tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (Tty >= 0) {
    const bool Done = WriteAll(Tty, Bytes, Length);
    close(Tty);
    if (Done) return;
  }
  WriteAll(STDERR_FILENO, Bytes, Length);
}
