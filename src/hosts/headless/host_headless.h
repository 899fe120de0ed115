// SPDX-License-Identifier: MIT
// The headless backend's controls, for tests, tools and benchmarks: a scripted
// keyboard, a virtual clock with a limit, and every presented frame kept for inspection.
// It is the one fake host of the tests: whole runs go through RunHeadless, tests of
// the platform's services alone through a HeadlessSession.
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
  std::vector<PixelRect> Drawn;    // as the platform handed it over
  std::vector<PixelRect> Changed;  // what the shown-frame tracker found in it
  bool Whole = false;              // the tracker took the whole frame
  uint8_t PixelAt(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y) * Width + X]; }
};

struct HeadlessConfig {
  bool DisplayPresent = true;
  bool RefuseScreen = false;
  bool ScreenOutOfMemory = false;  // with RefuseScreen: refused for want of memory
  // Virtual milliseconds a run may last: past them the run ends with TimedOut set, so
  // a script that never ends the program fails at once instead of hanging a test.
  uint64_t TimeLimit = 3'600'000;
  // Exit ends the process itself (for death tests) instead of unwinding to the caller.
  bool ExitProcess = false;
  std::vector<HeadlessEvent> Script;
  // Sleeps until input while the frames would stay the same, as the window does
  // (WaitForInput): the clock jumps to the next scripted event. Off, the program paces
  // every step, the plain loop.
  bool WaitsForInput = false;
  // Keep presented frames (set false for long runs); OnPresent sees every one anyway.
  bool KeepFrames = true;
  std::function<void(const uint8_t* Pixels, int Width, int Height, uint64_t At)> OnPresent;
  // Called at every poll with the virtual time, for tests that feed events as they go.
  std::function<void(uint64_t At, const HostEventSink& Sink)> OnPoll;
};

struct HeadlessRun {
  int ExitCode = -1;
  bool TimedOut = false;  // the time limit ended it, not the program
  std::vector<HeadlessFrame> Frames;
  std::string Console;  // bytes written to the console, terminal side
  bool ScreenOpen = false;  // the screen was still open when the process ended
  int MostScreensOpen = 0;  // at any one time, by the host's count
  int ScreenWidth = 0, ScreenHeight = 0;  // of the last screen opened
  uint64_t EndedAt = 0;
};

// What the host's Exit throws, to end a run where it was started.
struct HeadlessExit {
  int Code;
};

extern const HostInterface HeadlessHost;

// Runs the whole program on the headless backend, in this process, from a zeroed
// state, and returns how it ended.
HeadlessRun RunHeadless(const HeadlessConfig& Config);

// The headless host made current for code that calls the platform directly. Exit
// throws HeadlessExit; passing the time limit throws HeadlessTimeLimit.
struct HeadlessTimeLimit {};
class HeadlessSession {
 public:
  explicit HeadlessSession(HeadlessConfig Config = {});
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  HeadlessConfig& Config() { return Config_; }
  HeadlessRun& Run() { return Run_; }
  uint64_t Now() const;

 private:
  HeadlessConfig Config_;
  HeadlessRun Run_;
};

// Helpers for scripts.
HeadlessEvent KeyAt(uint64_t At, PhysicalKey Key, uint8_t Modifiers = 0);
HeadlessEvent CharAt(uint64_t At, char32_t Character);
// A typed character as a host delivers it: the key-down (if the character has a
// key of its own) followed by its text.
std::vector<HeadlessEvent> TypeAt(uint64_t At, const std::string& Text);
