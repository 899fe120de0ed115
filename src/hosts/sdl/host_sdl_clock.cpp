// SPDX-License-Identifier: MIT
// The clock and the pause: monotonic microseconds, and a pause that waits on the
// window system's connection and a timer at once (input wakes it), ends on its
// deadline to the microsecond, never before it, and does the window's own chores as
// it begins; and the idle wait, on the connection alone.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>

#include "hosts/sdl/host_sdl_internal.h"

#include "platform/window.h"

namespace {

// What the window needs now and then is done when a pause begins, where it costs the
// frames nothing: repainting after an expose, hiding the resting pointer, starting the
// controllers (their device scan takes milliseconds) once a frame is shown.
void TendWindow() {
  if (!Sdl.Window) return;
  if (Sdl.RepaintPending) {
    Sdl.RepaintPending = false;
    SdlRedraw();
  }
  if (Sdl.CursorShown && PointerRested(Sdl.CursorMovedAt, SDL_GetTicks64()) &&
      (SDL_GetWindowFlags(Sdl.Window) & SDL_WINDOW_MOUSE_FOCUS)) {
    SdlShowCursor(false);
  }
  // Controllers already plugged in arrive as events, which end the pause's wait.
  if (!Sdl.ControllersTried && Sdl.Shown.Valid()) SdlStartControllers();
}

// A pause shorter than this (the rest of one that input woke) is slept exactly,
// without the window system.
constexpr uint32_t ShortPauseUs = 2000;

int DisplayDescriptor() { return Sdl.Wayland ? WaylandConnectionDescriptor() : X11ConnectionDescriptor(); }

// The pause's timer, or -1 where none can be made (then it sleeps in two steps).
int PauseTimer() {
  static const int Timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  return Timer;
}

timespec AtUs(uint64_t Us) {
  return {static_cast<time_t>(Us / 1'000'000u), static_cast<long>(Us % 1'000'000u) * 1000};
}

void SleepUntil(uint64_t Us) {
  const timespec At = AtUs(Us);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) == EINTR) {
  }
}

// Input that came while the frame was drawn and shown ends the pause at once: in SDL's
// queue (controllers started in this pause put theirs there), or read from the
// display, where waiting on the connection would not see it. On X11 that is a look
// at Xlib's queue and one read that does not block, not a whole pass of SDL's.
bool InputWaiting() {
  if (X11ConnectionDescriptor() >= 0) {
    if (X11EventsWaiting()) return true;
  } else {
    SDL_PumpEvents();
  }
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// Waits until Aim, or until the display's connection has something to read; true
// for the connection. Every wake-up costs tens of microseconds of the kernel's time on
// a virtual machine, so the pause wakes once: on a timer set to its time, polled with
// the connection. SDL's own wait would wake twice, its millisecond timeout a
// millisecond before, and with a controller open it polls every millisecond. The
// controllers are read at the frame's poll, a frame at most after a press, and a
// controller plugged in is found there too. Without a connection it is a plain sleep.
bool WaitForEvents(uint64_t Aim) {
  pollfd Waits[2]{{DisplayDescriptor(), POLLIN, 0}, {PauseTimer(), POLLIN, 0}};
  if (Waits[1].fd >= 0) {
    const itimerspec When{{0, 0}, AtUs(Aim)};
    if (timerfd_settime(Waits[1].fd, TFD_TIMER_ABSTIME, &When, nullptr) == 0) {
      while (poll(Waits, 2, -1) < 0 && errno == EINTR) {
      }
      return Waits[0].revents != 0;
    }
  }
  // No timer: poll's timeout is whole milliseconds and may come a thousandth late,
  // so the connection is waited on until a millisecond before and the rest slept.
  const uint64_t Now = SdlTicksUs();
  if (Waits[0].fd >= 0 && Aim > Now + 2000) {
    if (poll(Waits, 1, static_cast<int>((Aim - Now - 1000) / 1000)) > 0) return true;
  }
  SleepUntil(Aim);
  return false;
}

// A sleeper wakes some tens of microseconds after its time (on a virtual machine after
// a long sleep one or two hundred), and the first read of the display after a long sleep takes as long again,
// its code and the kernel's gone cold: every frame would start that late. So the
// pause's timer aims early by what recent wake-ups and reads took, the display is read
// then (what it brings waits in SDL's queue for the frame's poll, which then finds it
// warm), and the rest is waited out on the clock: the pause ends on its deadline,
// never before it, and the wait averages some microseconds.
constexpr uint64_t MaxAimEarlyUs = 200;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Smooths how long something took into Average, each one capped (a pause's aim is
// never more than twice the cap early).
void Learn(uint64_t& Average, uint64_t Took) { Average = (Average * 7 + std::min(Took, MaxAimEarlyUs)) / 8; }

// SDL finds a controller plugged in only when its events are pumped: an idle wait
// ends this often to let it look.
constexpr int IdleWaitMs = 2000;

// On Wayland a held key repeats by SDL's clock, read when its events are pumped.
bool KeyHeld() {
  int Count = 0;
  const Uint8* Keys = SDL_GetKeyboardState(&Count);
  for (int I = 0; I < Count; ++I) {
    if (Keys[I]) return true;
  }
  return false;
}

bool ControllerOpen() {
  for (const ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle) return true;
  }
  return false;
}

}  // namespace

uint64_t SdlTicksUs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<uint64_t>(Now.tv_sec) * 1'000'000u + static_cast<uint64_t>(Now.tv_nsec) / 1000u;
}

void SdlSleepUs(uint32_t Microseconds) {
  // The kernel's default timer slack would let every wake-up come 50 us late.
  static const bool SlackSet = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
  (void)SlackSet;
  const uint64_t Deadline = SdlTicksUs() + Microseconds;
  TendWindow();
  uint64_t Now = SdlTicksUs();
  if (Microseconds >= ShortPauseUs) {
    if (InputWaiting()) return;
    const uint64_t Early = Sdl.WakeLateUs + Sdl.ReadAheadUs;
    const uint64_t Aim = Deadline - Early;
    if (WaitForEvents(Aim)) return;
    const uint64_t Woke = SdlTicksUs();
    Learn(Sdl.WakeLateUs, Woke > Aim ? Woke - Aim : 0);
    SDL_PumpEvents();
    Now = SdlTicksUs();
    Learn(Sdl.ReadAheadUs, Now - Woke);
  } else {
    const uint64_t Aim = Deadline - std::min<uint64_t>(Sdl.WakeLateUs, Microseconds);
    if (Now < Aim) {
      SleepUntil(Aim);
      Now = SdlTicksUs();
      Learn(Sdl.WakeLateUs, Now > Aim ? Now - Aim : 0);
    }
  }
  while (Now < Deadline) {
    CpuRelax();
    Now = SdlTicksUs();
  }
}

bool SdlWaitForInput() {
  // An open controller's buttons come only through SDL's polling; a recording keeps
  // every frame's time, and the title's notice of one that ended goes on time.
  if (ControllerOpen() || Sdl.Captures.Rec.Active || Sdl.Captures.NoticeUntilUs > SdlTicksUs()) return false;
  if (Sdl.Wayland && KeyHeld()) return false;
  TendWindow();
  if (InputWaiting()) return true;
  int TimeoutMs = IdleWaitMs;
  if (const uint64_t Now = SDL_GetTicks64(), RestsAt = Sdl.CursorMovedAt + PointerRestMs + 1;
      Sdl.CursorShown && RestsAt > Now) {
    // Woken when the pointer comes to rest, to hide it.
    TimeoutMs = static_cast<int>(std::min<uint64_t>(IdleWaitMs, RestsAt - Now));
  }
  pollfd Wait{DisplayDescriptor(), POLLIN, 0};
  if (Wait.fd < 0) {
    SleepUntil(SdlTicksUs() + static_cast<uint64_t>(TimeoutMs) * 1000);
  } else {
    while (poll(&Wait, 1, TimeoutMs) < 0 && errno == EINTR) {
    }
  }
  return true;
}
