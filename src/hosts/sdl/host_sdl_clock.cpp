// SPDX-License-Identifier: MIT
// The clock and the pause: monotonic microseconds, and a pause that waits on the
// window system (input wakes it), ends on its deadline to the microsecond, never
// before it, and does the window's own chores as it begins.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>

#include "hosts/sdl/host_sdl_internal.h"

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

// A pause waits on the window system until about a millisecond before its end (input
// wakes it), then sleeps to the microsecond: SDL's wait counts whole milliseconds.
constexpr uint32_t ExactTailUs = 1000;

int DisplayDescriptor() { return Sdl.Wayland ? WaylandConnectionDescriptor() : X11ConnectionDescriptor(); }

// With a controller open, SDL's own wait polls every millisecond (a thousand wake-ups
// a second for an idle pad). Then the pause waits on the display's connection alone,
// and the controllers are read at the frame's own poll, a frame at most after a press.
bool WaitForEvents(int Milliseconds) {
  if (SDL_NumJoysticks() == 0) return SDL_WaitEventTimeout(nullptr, Milliseconds) != 0;
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
  pollfd Display{DisplayDescriptor(), POLLIN, 0};
  if (Display.fd < 0) return false;  // no connection to wait on: the plain sleep
  return poll(&Display, 1, Milliseconds) > 0;
}

// A sleeper wakes some tens of microseconds after its time (on a virtual machine up to
// a hundred), and every frame would start that late. The exact sleep aims early by
// what recent wake-ups took and waits out the rest on the clock, so the pause ends
// on its deadline, never before it; the wait averages a few microseconds a pause.
constexpr uint64_t MaxAimEarlyUs = 200;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SleepUntil(uint64_t Deadline) {
  const uint64_t Early = std::min<uint64_t>(Sdl.WakeLateUs, MaxAimEarlyUs);
  const uint64_t Aim = Deadline > Early ? Deadline - Early : 0;
  const timespec At{static_cast<time_t>(Aim / 1'000'000u), static_cast<long>(Aim % 1'000'000u) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) == EINTR) {
  }
  uint64_t Now = SdlTicksUs();
  const uint64_t Late = std::min<uint64_t>(Now > Aim ? Now - Aim : 0, MaxAimEarlyUs);
  Sdl.WakeLateUs = (Sdl.WakeLateUs * 7 + Late) / 8;
  while (Now < Deadline) {
    CpuRelax();
    Now = SdlTicksUs();
  }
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
  if (Microseconds >= 2 * ExactTailUs && WaitForEvents(static_cast<int>((Microseconds - ExactTailUs) / 1000))) return;
  SleepUntil(Deadline);
}
