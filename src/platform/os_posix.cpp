// SPDX-License-Identifier: MIT
// What the platform layer needs from a POSIX system: the interrupt from the
// terminal, and the person's terminal itself.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/runtime.h"

namespace {

// Ctrl-C from the operating system ends the run as the break key does, without
// clean-up; graphics mode is left as it is.
void OnInterrupt(int) { _exit(255); }

// Started with a standard stream closed, the program would be given that descriptor
// for the first file it opens (the display connection), and console text written
// to it would corrupt that connection. So, as shells and daemons do, each closed one
// is opened on /dev/null before anything else is opened.
void OpenClosedStandardStreams() {
  for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
    if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int Null = open("/dev/null", Fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (Null >= 0 && Null != Fd) {
      dup2(Null, Fd);
      close(Null);
    }
  }
}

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

void StartRuntime() {
  OpenClosedStandardStreams();
  struct sigaction Action {};
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  // A vanished terminal or pipe must show up as a failed write, not end the process.
  signal(SIGPIPE, SIG_IGN);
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
