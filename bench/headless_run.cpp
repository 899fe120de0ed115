// SPDX-License-Identifier: MIT
// The whole program on the headless backend for as many frames as the pacing
// harness shows (VELMORA_BENCH_FRAMES), frames not kept; writes its peak memory as
// one JSON line.
#include <cstdio>

#include "measure.h"
#include "hosts/headless/host_headless.h"

int main() {
  bench::ProcessStartNs();
  const int FrameCount = bench::FrameCount();
  long Frames = 0;
  HeadlessConfig Config;
  Config.KeepFrames = false;
  Config.OnPresent = [&Frames](const uint8_t*, int, int, uint64_t) { ++Frames; };
  // Virtual time: frame N is shown at N * 100 ms, so this ESC is read by the last frame.
  Config.Script = {KeyAt(FrameCount * 100 - 50, PhysicalKey::Escape)};
  const uint64_t Begin = bench::NowNs();
  const HeadlessRun Run = RunHeadless(Config);
  const double WallMs = static_cast<double>(bench::NowNs() - Begin) / 1e6;
  bench::JsonLine(stdout)
      .Str("what", "headless")
      .Num("exit_code", Run.ExitCode)
      .Num("frames", static_cast<double>(Frames))
      .Num("wall_ms", WallMs)
      .Num("peak_rss_kb", static_cast<double>(bench::PeakRssKb()));
  return Run.ExitCode == 0 ? 0 : 1;
}
