// The floor SDL itself sets: a program that opens the same window as the backend
// and, every 100 ms, only presents a prepared frame through the same calls
// (texture update, clear, copy, present). Paces itself on absolute deadlines and
// writes the same figures as the pacing harness, one JSON line.
#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "measure.h"

namespace {

constexpr int Width = 640, Height = 480, FrameCount = 200;
constexpr uint64_t PeriodNs = 100'000'000;

void SleepUntil(uint64_t DeadlineNs) {
  timespec At{static_cast<time_t>(DeadlineNs / 1000000000u), static_cast<long>(DeadlineNs % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) != 0) {
  }
}

}  // namespace

int main() {
  const uint64_t Start = bench::ProcessStartNs();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_EVENTS) != 0 || SDL_VideoInit("x11") != 0) {
    std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  // The backend's whole-factor scale, so the window has the same size.
  SDL_Rect Usable{};
  int Scale = 1;
  if (SDL_GetDisplayUsableBounds(0, &Usable) == 0) Scale = std::max(1, std::min(Usable.w / Width, Usable.h / Height));
  SDL_Window* Window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        Width * Scale, Height * Scale,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* Renderer = Window ? SDL_CreateRenderer(Window, -1, 0) : nullptr;
  if (!Renderer) {
    std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RenderSetLogicalSize(Renderer, Width, Height);
  SDL_RenderSetIntegerScale(Renderer, SDL_TRUE);
  SDL_Texture* Texture =
      SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
  // A fixed picture: black with a white diagonal.
  std::vector<uint32_t> Argb(static_cast<std::size_t>(Width) * Height, 0xFF000000u);
  for (int Y = 0; Y < Height; ++Y) Argb[static_cast<std::size_t>(Y) * Width + Y] = 0xFFFFFFFFu;
  SDL_RendererInfo Info{};
  SDL_GetRendererInfo(Renderer, &Info);

  std::vector<uint64_t> Ends, Cpu;
  std::vector<double> Presents;
  Ends.reserve(FrameCount + 1);
  Cpu.reserve(FrameCount + 1);
  Presents.reserve(FrameCount + 1);
  uint64_t Deadline = bench::NowNs();
  for (int Frame = 0; Frame <= FrameCount; ++Frame) {
    const uint64_t Begin = bench::NowNs();
    SDL_UpdateTexture(Texture, nullptr, Argb.data(), Width * 4);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
    SDL_RenderPresent(Renderer);
    const uint64_t End = bench::NowNs();
    Ends.push_back(End);
    Cpu.push_back(bench::CpuNs());
    Presents.push_back(static_cast<double>(End - Begin) / 1e6);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Deadline += PeriodNs;
    SleepUntil(Deadline);
  }
  const std::vector<double> Periods = bench::PeriodsMs(Ends);
  const double Wall = static_cast<double>(Ends.back() - Ends.front());
  const double Ms = 1e6;
  const uint64_t EndAt = bench::NowNs();
  bench::JsonLine(stdout)
      .Str("what", "sdl_floor")
      .Num("periods", static_cast<double>(Periods.size()))
      .Num("period_mean_ms", bench::Mean(Periods))
      .Num("period_p99_ms", bench::Percentile(Periods, 99))
      .Num("period_max_ms", bench::Percentile(Periods, 100))
      .Num("present_mean_ms", bench::Mean(Presents))
      .Num("present_p99_ms", bench::Percentile(Presents, 99))
      .Num("cpu_share", static_cast<double>(Cpu.back() - Cpu.front()) / Wall)
      .Num("cpu_share_whole_run", static_cast<double>(bench::CpuNs()) / static_cast<double>(EndAt - Start))
      .Num("first_frame_ms", static_cast<double>(Ends.front() - Start) / Ms)
      .Num("peak_rss_kb", static_cast<double>(bench::PeakRssKb()))
      .Num("window_w", Width * Scale)
      .Num("window_h", Height * Scale)
      .Str("renderer", Info.name ? Info.name : "?");
  _exit(0);  // as the backend ends: no clean-up
}
