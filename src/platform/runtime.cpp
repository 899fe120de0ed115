#include "platform/runtime.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host.h"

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

void Halt(int Code) {
  std::fflush(stdout);
  const HostInterface& Host = CurrentHost();
  Host.Exit(Code);
  // A host's Exit must not return: the program would run on past its end.
  std::fprintf(stderr, "the %s host's Exit(%d) returned\n", Host.Name, Code);
  std::abort();
}

void RunError(uint16_t Number, ErrorSite Where) {
  std::printf("Runtime error %03u at %04X:%04X.\r\n", static_cast<unsigned>(Number),
              static_cast<unsigned>(Where.Unit), static_cast<unsigned>(Where.Site));
  Halt(Number);
}

int32_t TruncToInt32(Real Value, ErrorSite Where) {
  // Decided before converting: out-of-range conversion is undefined behaviour.
  if (!(Value > -2147483649.0 && Value < 2147483648.0)) RunError(ConversionRangeError, Where);
  return static_cast<int32_t>(Value);
}

void HostFailure(const char* Why) {
  const HostInterface& Host = CurrentHost();
  constexpr char Prefix[] = "Velmora: ";
  Host.ConsoleWrite(Prefix, sizeof Prefix - 1);
  std::size_t Length = 0;
  while (Why[Length] != '\0') ++Length;
  Host.ConsoleWrite(Why, Length);
  Host.ConsoleWrite("\r\n", 2);
  Halt(HostFailureExit);
}
