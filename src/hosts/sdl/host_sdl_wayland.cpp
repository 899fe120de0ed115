// SPDX-License-Identifier: MIT
// The window backend's defences on Wayland: probing in a child, crash signals while
// SDL sets up, and a watch on the compositor's connection.
#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/sdl/host_sdl_internal.h"
#include "platform/host.h"
#include "platform/runtime.h"

namespace {

// A probe that has not finished by then is taken as hung.
constexpr unsigned ProbeSeconds = 5;
constexpr int MaxDescriptors = 1024;
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct WaylandState {
  bool OpenBefore[MaxDescriptors];
  int Connection = -1;
  struct sigaction Saved[sizeof CrashSignals / sizeof CrashSignals[0]];
};

WaylandState Wayland;

void OnCrash(int) {
  constexpr char Line[] = "Velmora: the Wayland compositor could not be used\r\n";
  WriteToTerminal(Line, sizeof Line - 1);
  _exit(HostFailureExit);
}

// Where the compositor listens, as libwayland-client finds it.
bool CompositorPath(char (&Path)[sizeof(sockaddr_un::sun_path)]) {
  const char* Name = std::getenv("WAYLAND_DISPLAY");
  if (!Name || !*Name) Name = "wayland-0";
  if (Name[0] == '/') return std::snprintf(Path, sizeof Path, "%s", Name) < static_cast<int>(sizeof Path);
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!Runtime) return false;
  return std::snprintf(Path, sizeof Path, "%s/%s", Runtime, Name) < static_cast<int>(sizeof Path);
}

bool ConnectedTo(int Fd, const char* Path) {
  sockaddr_un Peer{};
  socklen_t Length = sizeof Peer;
  if (getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &Length) != 0 || Peer.sun_family != AF_UNIX) {
    return false;
  }
  return std::strncmp(Peer.sun_path, Path, sizeof Peer.sun_path) == 0;
}

int FindConnection() {
  if (const char* Inherited = std::getenv("WAYLAND_SOCKET"); Inherited && *Inherited) {
    return std::atoi(Inherited);
  }
  char Path[sizeof(sockaddr_un::sun_path)];
  if (!CompositorPath(Path)) return -1;
  for (int Fd = 0; Fd < MaxDescriptors; ++Fd) {
    if (!Wayland.OpenBefore[Fd] && fcntl(Fd, F_GETFD) != -1 && ConnectedTo(Fd, Path)) return Fd;
  }
  return -1;
}

bool HungUp(int Timeout) {
  pollfd Watched{Wayland.Connection, 0, 0};  // no events asked: only hang-up and errors
  return poll(&Watched, 1, Timeout) > 0 && (Watched.revents & (POLLHUP | POLLERR));
}

void* Watch(void*) {
  while (!HungUp(-1)) {
  }
  SdlFailure("lost the connection to the display");
}

}  // namespace

// The probe child's own exit codes, apart from every code a crash may give.
constexpr int ProbeWorksExit = 0;
constexpr int ProbeAbsentExit = 86;

WaylandProbe ProbeWayland() {
  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child < 0) return WaylandProbe::Works;  // no probe: the crash guard still holds
  if (Child == 0) {
    signal(SIGALRM, SIG_DFL);
    alarm(ProbeSeconds);
    const bool Works = SDL_VideoInit("wayland") == 0 && SDL_GetNumVideoDisplays() > 0;
    _exit(Works ? ProbeWorksExit : ProbeAbsentExit);
  }
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0) {
    if (errno != EINTR) return WaylandProbe::Broken;
  }
  // Any other end is a crash, however it was reported (a sanitizer exits with 1).
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == ProbeWorksExit) return WaylandProbe::Works;
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == ProbeAbsentExit) return WaylandProbe::Absent;
  return WaylandProbe::Broken;
}

void GuardWaylandCrashes(bool On) {
  for (std::size_t I = 0; I < sizeof CrashSignals / sizeof CrashSignals[0]; ++I) {
    if (On) {
      struct sigaction Action {};
      Action.sa_handler = OnCrash;
      sigemptyset(&Action.sa_mask);
      sigaction(CrashSignals[I], &Action, &Wayland.Saved[I]);
    } else {
      sigaction(CrashSignals[I], &Wayland.Saved[I], nullptr);
    }
  }
}

void NoteOpenDescriptors() {
  for (int Fd = 0; Fd < MaxDescriptors; ++Fd) Wayland.OpenBefore[Fd] = fcntl(Fd, F_GETFD) != -1;
}

void WatchWaylandConnection() {
  Wayland.Connection = FindConnection();
  if (Wayland.Connection < 0) return;
  pthread_t Thread;
  pthread_attr_t Attributes;
  pthread_attr_init(&Attributes);
  pthread_attr_setdetachstate(&Attributes, PTHREAD_CREATE_DETACHED);
  pthread_create(&Thread, &Attributes, Watch, nullptr);
  pthread_attr_destroy(&Attributes);
}

int WaylandConnectionDescriptor() { return Wayland.Connection; }

bool WaylandConnectionLost() { return Wayland.Connection >= 0 && HungUp(0); }
