// SPDX-License-Identifier: MIT
// Soak runner: velmora_soak [FRAMES [SEED]]. Runs the whole program headless for
// FRAMES frames of random keys, checks the invariants after every frame, and reports
// the speed. Exit code 0 when everything held. Built for tests only, never installed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_path.h"
#include "soak/soak_run.h"

int main(int argc, char** argv) {
  const unsigned long long Frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const unsigned long Seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (Frames == 0) {
    std::fprintf(stderr, "usage: %s [FRAMES [SEED]]\n", argv[0]);
    return 2;
  }
  SetDataDrive(VELMORA_GRAPH_DIR "/..");

  const std::vector<soak::KeyEvent> Keys = soak::EveryKey();
  const auto Start = std::chrono::steady_clock::now();
  const soak::Result R = soak::Run(Frames, static_cast<uint32_t>(Seed));
  const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
  const double Seconds = Took.count();

  std::printf("soak: %llu frames, seed %lu, %llu key events (%zu kinds, %zu two-code keys)\n",
              static_cast<unsigned long long>(R.Frames), Seed,
              static_cast<unsigned long long>(R.KeysSent), Keys.size(),
              soak::CountTwoCodeKeys(Keys));
  std::printf("soak: %.1f s, %.0f frames per second\n", Seconds,
              static_cast<double>(R.Frames) / Seconds);
  std::printf("soak: heap growth %ld bytes, resident growth %ld KiB\n", R.HeapGrowth,
              R.ResidentGrowthKb);

  bool Ok = true;
  auto Check = [&Ok](bool Held, const char* What) {
    if (!Held) {
      std::printf("soak: FAILED: %s\n", What);
      Ok = false;
    }
  };
  Check(R.Failure.empty(), R.Failure.c_str());
  Check(R.ExitCode == 0, "the run did not end with exit code 0");
  Check(R.Frames == Frames + 1, "the run did not last the frames asked for, plus the closing one");
  Check(R.HeapGrowth == 0, "heap in use grew");
  // Resident memory moves a little with the allocator's own housekeeping; a per-frame
  // leak shows in the heap figure first.
  Check(R.ResidentGrowthKb <= 1024, "resident memory grew by more than 1 MiB");
  std::fflush(stdout);
  return Ok ? 0 : 1;
}
