// SPDX-License-Identifier: MIT
// Runs the whole program on the headless backend with typed keys and writes the
// frames it shows as PPM pictures, for the README's screenshot and animation.
//
// Usage: velmora_capture OUTPUT_DIR FRAMES [KEYS]
//
// KEYS are typed one per frame from the second frame on (the first shows the
// star as it starts); after FRAMES frames the program gets ESC. Writes
// OUTPUT_DIR/frame-NNNN.ppm for the first FRAMES frames. Exits 0 only when the
// program ended with 0 and showed all of them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/headless/host_headless.h"

namespace {

bool WritePpm(const std::filesystem::path& Path, const HeadlessFrame& Frame) {
  std::vector<unsigned char> Rgb;
  Rgb.reserve(Frame.Pixels.size() * 3);
  for (const uint8_t Index : Frame.Pixels) {
    if (Index >= Frame.Palette.size()) return false;
    const ::Rgb& Colour = Frame.Palette[Index];
    Rgb.insert(Rgb.end(), {Colour.R, Colour.G, Colour.B});
  }
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (!File) return false;
  std::fprintf(File, "P6\n%d %d\n255\n", Frame.Width, Frame.Height);
  const bool Written = std::fwrite(Rgb.data(), 1, Rgb.size(), File) == Rgb.size();
  return std::fclose(File) == 0 && Written;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3 || Argc > 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR FRAMES [KEYS]\n", Argv[0]);
    return 2;
  }
  const std::filesystem::path Folder = Argv[1];
  const long Wanted = std::strtol(Argv[2], nullptr, 10);
  if (Wanted < 1) {
    std::fprintf(stderr, "%s: FRAMES must be a positive number\n", Argv[0]);
    return 2;
  }
  // Each character as a host delivers it: its key-down, then its text.
  const std::vector<HeadlessEvent> Typed = TypeAt(0, Argc == 4 ? Argv[3] : "");

  std::size_t Shown = 0;
  std::size_t NextTyped = 0;
  std::size_t LastFedAt = 0;
  bool EscapeSent = false;
  HeadlessConfig Config;
  Config.OnPresent = [&Shown](const uint8_t*, int, int, uint64_t) { ++Shown; };
  // Polls happen several times a frame; feeding at most one character per shown
  // frame keeps every key in a frame of its own.
  Config.OnPoll = [&](uint64_t, const HostEventSink& Sink) {
    if (Shown == 0 || Shown == LastFedAt) return;
    LastFedAt = Shown;
    if (NextTyped + 1 < Typed.size()) {
      Sink.KeyDown(Typed[NextTyped].Key, Typed[NextTyped].Modifiers);
      Sink.Character(Typed[NextTyped + 1].Character);
      NextTyped += 2;
    } else if (Shown >= static_cast<std::size_t>(Wanted) && !EscapeSent) {
      Sink.KeyDown(PhysicalKey::Escape, 0);
      EscapeSent = true;
    }
  };

  const HeadlessRun Run = RunHeadless(Config);
  if (Run.ExitCode != 0 || Run.Frames.size() < static_cast<std::size_t>(Wanted)) {
    std::fprintf(stderr, "%s: the program ended with %d after %zu frames; console: %s\n", Argv[0],
                 Run.ExitCode, Run.Frames.size(), Run.Console.c_str());
    return 1;
  }
  std::error_code Error;
  std::filesystem::create_directories(Folder, Error);
  for (long I = 0; I < Wanted; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "frame-%04ld.ppm", I);
    if (!WritePpm(Folder / Name, Run.Frames[static_cast<std::size_t>(I)])) {
      std::fprintf(stderr, "%s: cannot write %s\n", Argv[0], (Folder / Name).c_str());
      return 1;
    }
  }
  return 0;
}
