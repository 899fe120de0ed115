// SPDX-License-Identifier: MIT
// Pacing harness: the real program on the window backend, every host call it makes
// timed. After FrameCount frames it types ESC through its own event poll, and on
// exit it writes one JSON line of figures to standard output.
//
//   velmora_bench_pacing [LETTERS]   LETTERS (say "fr") are typed before the first
//                                    frame, so the star moves; without, it stands still
//                                    (and the program idles: ESC comes after as long
//                                    as the frames would take, at its next poll).
//
// Run it on a display of its own (bench/run.py starts an Xvfb); VELMORA_BENCH_T0_NS
// carries the runner's clock reading from just before the process was started. It
// writes "shown" once the first frame is presented. Its CPU is read from outside (the
// bench), so a frame reads only the clock that costs no system call.
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "hosts/sdl/host_sdl.h"
#include "program/startup.h"
#include "measure.h"
#include "platform/host.h"


namespace {

int FrameCount = 200;
std::size_t StampCapacity = 216;

struct Timings {
  uint64_t MainAt = 0, DetectedAt = 0, OpenedAt = 0;
  // Kept with room reserved up front, so recording allocates nothing during frames.
  std::vector<uint64_t> PresentBegin, PresentEnd;
  uint64_t Waits = 0, SleepCalls = 0, SleepAskedNs = 0, SleepTookNs = 0, Polls = 0, PollNs = 0;
  uint64_t LastWake = 0;          // when the last sleep returned
  std::vector<uint64_t> WakeToPresent;  // from it to the next present's start
  const char* Typed = "";
  bool TypedSent = false, EscSent = false;
  char Renderer[64] = "window surface";
  int WindowW = 0, WindowH = 0;
};

Timings T;

// The renderer SDL chose, seen through the one window the backend opened; none
// means the window's own surface.
void NoteRenderer() {
  for (Uint32 Id = 1; Id < 16; ++Id) {
    SDL_Window* Window = SDL_GetWindowFromID(Id);
    if (!Window) continue;
    SDL_GetWindowSize(Window, &T.WindowW, &T.WindowH);
    SDL_RendererInfo Info{};
    if (SDL_Renderer* R = SDL_GetRenderer(Window); R && SDL_GetRendererInfo(R, &Info) == 0) {
      std::snprintf(T.Renderer, sizeof T.Renderer, "renderer %s", Info.name);
    }
    return;
  }
}

bool TimedDetect() {
  const bool Found = SdlHost.Detect();
  T.DetectedAt = bench::NowNs();
  return Found;
}

ScreenOpening TimedOpenScreen(int Width, int Height, const char* Title) {
  const ScreenOpening Opened = SdlHost.OpenScreen(Width, Height, Title);
  T.OpenedAt = bench::NowNs();
  return Opened;
}

void TimedPresent(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn) {
  const uint64_t Begin = bench::NowNs();
  if (T.LastWake && T.WakeToPresent.size() < StampCapacity) T.WakeToPresent.push_back(Begin - T.LastWake);
  T.LastWake = 0;
  SdlHost.Present(Pixels, Width, Height, Palette, Colors, Drawn);
  const uint64_t End = bench::NowNs();
  if (T.PresentEnd.empty()) {
    NoteRenderer();
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
  }
  if (T.PresentEnd.size() < StampCapacity) {
    T.PresentBegin.push_back(Begin);
    T.PresentEnd.push_back(End);
  }
}

void TimedPollEvents(const HostEventSink& Sink) {
  ++T.Polls;
  const uint64_t Begin = bench::NowNs();
  SdlHost.PollEvents(Sink);
  T.PollNs += bench::NowNs() - Begin;
  if (!T.TypedSent) {
    T.TypedSent = true;
    for (const char* C = T.Typed; *C >= 'a' && *C <= 'z'; ++C) {
      Sink.KeyDown(static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::KeyA) + (*C - 'a')), 0);
      Sink.Character(static_cast<char32_t>(*C));
    }
  }
  // Typed during the last frame's pause, so the frame after it reads ESC and ends.
  // A still star idles, presenting nothing: its run lasts as long as the frames would.
  const bool Over = !*T.Typed && !T.PresentEnd.empty() &&
                    bench::NowNs() - T.PresentEnd[0] >= uint64_t{100'000'000} * FrameCount;
  if (!T.EscSent && (T.PresentEnd.size() >= static_cast<std::size_t>(FrameCount) || Over)) {
    T.EscSent = true;
    Sink.KeyDown(PhysicalKey::Escape, 0);
  }
}

void TimedSleep(uint32_t Microseconds) {
  const uint64_t Begin = bench::NowNs();
  SdlHost.SleepUs(Microseconds);
  ++T.SleepCalls;
  T.SleepAskedNs += uint64_t{Microseconds} * 1000u;
  T.LastWake = bench::NowNs();
  T.SleepTookNs += T.LastWake - Begin;
}

bool TimedWait() {
  ++T.Waits;
  return SdlHost.WaitForInput();
}

void Report(int Code) {
  const uint64_t Start = bench::ProcessStartNs();
  std::vector<double> Periods = bench::PeriodsMs(T.PresentEnd);
  std::vector<double> Presents, Wakes;
  for (const uint64_t W : T.WakeToPresent) Wakes.push_back(static_cast<double>(W) / 1e6);
  for (std::size_t I = 0; I < T.PresentEnd.size(); ++I) {
    Presents.push_back(static_cast<double>(T.PresentEnd[I] - T.PresentBegin[I]) / 1e6);
  }
  const std::size_t N = T.PresentEnd.size();
  // From the end of one present to the start of the next: the pause and the frame's work.
  std::vector<double> Gaps;
  for (std::size_t I = 1; I < N; ++I) {
    Gaps.push_back(static_cast<double>(T.PresentBegin[I] - T.PresentEnd[I - 1]) / 1e6);
  }
  const double Ms = 1e6;
  bench::JsonLine(stdout)
      .Str("what", "pacing")
      .Str("typed", T.Typed)
      .Num("exit_code", Code)
      .Num("periods", static_cast<double>(Periods.size()))
      .Num("period_mean_ms", bench::Mean(Periods))
      .Num("period_p99_ms", bench::Percentile(Periods, 99))
      .Num("period_max_ms", bench::Percentile(Periods, 100))
      .Num("gap_mean_ms", bench::Mean(Gaps))
      .Num("gap_p99_ms", bench::Percentile(Gaps, 99))
      .Num("present_mean_ms", bench::Mean(Presents))
      .Num("present_p99_ms", bench::Percentile(Presents, 99))
      .Num("main_ms", static_cast<double>(T.MainAt - Start) / Ms)
      .Num("detect_ms", static_cast<double>(T.DetectedAt - Start) / Ms)
      .Num("open_ms", static_cast<double>(T.OpenedAt - Start) / Ms)
      .Num("first_frame_ms", N ? static_cast<double>(T.PresentEnd[0] - Start) / Ms : NAN)
      .Num("peak_rss_kb", static_cast<double>(bench::PeakRssKb()))
      .Num("sleeps_per_frame", static_cast<double>(T.SleepCalls) / static_cast<double>(N ? N : 1))
      .Num("sleep_over_ms", T.SleepCalls ? (static_cast<double>(T.SleepTookNs) - static_cast<double>(T.SleepAskedNs)) /
                                               static_cast<double>(T.SleepCalls) / Ms
                                         : NAN)
      .Num("wake_to_present_ms", bench::Mean(Wakes))
      .Num("poll_mean_ms", T.Polls ? static_cast<double>(T.PollNs) / static_cast<double>(T.Polls) / Ms : NAN)
      .Num("idle_waits", static_cast<double>(T.Waits))
      .Num("polls_per_frame", static_cast<double>(T.Polls) / static_cast<double>(N ? N : 1))
      .Num("window_w", T.WindowW)
      .Num("window_h", T.WindowH)
      .Str("path", T.Renderer);
}

void TimedExit(int Code) {
  Report(Code);
  SdlHost.Exit(Code);
}

uint64_t Ticks() { return SdlHost.TicksUs(); }
void ConsoleWrite(const char* Bytes, std::size_t Length) { SdlHost.ConsoleWrite(Bytes, Length); }
void CloseScreen() { SdlHost.CloseScreen(); }

const HostInterface TimedHost{
    .Name = "sdl-timed",
    .Detect = TimedDetect,
    .OpenScreen = TimedOpenScreen,
    .Present = TimedPresent,
    .PollEvents = TimedPollEvents,
    .TicksUs = Ticks,
    .SleepUs = TimedSleep,
    .WaitForInput = TimedWait,
    .ConsoleWrite = ConsoleWrite,
    .CloseScreen = CloseScreen,
    .Exit = TimedExit,
};

}  // namespace

int main(int Argc, char** Argv) {
  bench::ProcessStartNs();
  if (Argc > 1) T.Typed = Argv[1];
  T.MainAt = bench::NowNs();
  FrameCount = bench::FrameCount();
  StampCapacity = static_cast<std::size_t>(FrameCount) + 16;
  T.PresentBegin.reserve(StampCapacity);
  T.PresentEnd.reserve(StampCapacity);
  T.WakeToPresent.reserve(StampCapacity);
  UseHost(TimedHost);
  RunProgram();
}
