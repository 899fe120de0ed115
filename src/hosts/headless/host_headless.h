// The headless backend's controls, for tests: a scripted keyboard, a virtual clock
// and every presented frame kept for inspection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

struct HeadlessEvent {
  enum class Kind { Key, Character, Break, Close, DisplayLost };
  uint64_t At;  // virtual milliseconds since the start
  Kind What;
  PhysicalKey Key = PhysicalKey::None;
  uint8_t Modifiers = 0;
  char32_t Character = 0;
};

struct HeadlessFrame {
  uint64_t At;
  int Width;
  int Height;
  std::vector<uint8_t> Pixels;
  std::vector<Rgb> Palette;
  uint8_t At_(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y) * Width + X]; }
};

struct HeadlessConfig {
  bool DisplayPresent = true;
  bool RefuseScreen = false;
  std::vector<HeadlessEvent> Script;
  // Keep presented frames (set false for long runs); OnPresent sees every one anyway.
  bool KeepFrames = true;
  std::function<void(const uint8_t* Pixels, int Width, int Height, uint64_t At)> OnPresent;
  // Called at every poll with the virtual time, for tests that feed events as they go.
  std::function<void(uint64_t At, const HostEventSink& Sink)> OnPoll;
};

struct HeadlessRun {
  int ExitCode = -1;
  std::vector<HeadlessFrame> Frames;
  std::string Console;  // bytes written to the console, terminal side
  bool ScreenOpen = false;  // the screen was still open when the process ended
  uint64_t EndedAt = 0;
};

extern const HostInterface HeadlessHost;

// Runs the whole program on the headless backend, in this process, from a zeroed
// state, and returns how it ended. Prepare runs after start-up's platform reset
// but is otherwise unused; it may be empty.
HeadlessRun RunHeadless(const HeadlessConfig& Config);

// Helpers for scripts.
HeadlessEvent KeyAt(uint64_t At, PhysicalKey Key, uint8_t Modifiers = 0);
HeadlessEvent CharAt(uint64_t At, char32_t Character);
// A typed character as a host delivers it: the key-down (if the character has a
// key of its own) followed by its text.
std::vector<HeadlessEvent> TypeAt(uint64_t At, const std::string& Text);
