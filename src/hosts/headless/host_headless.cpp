// SPDX-License-Identifier: MIT
// Headless backend, for tests and benchmarks.
//  [X] Detect and OpenScreen as configured (no display, refused window)
//  [X] Present: frames kept in memory and handed to a callback
//  [X] Keyboard: a script of key-downs, characters, break and close, at virtual times
//  [X] Clock: virtual; Sleep advances it at once, up to a limit that ends the run
//  [X] Waiting for input: to the next scripted event, when configured
//  [X] Console: bytes captured
//  [X] Exit: unwinds back to RunHeadless with the code
//  [ ] No real display, no real time, no terminal

#include "hosts/headless/host_headless.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>

#include "model/state.h"
#include "program/startup.h"

#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"

namespace {

struct HeadlessState {
  const HeadlessConfig* Config = nullptr;
  HeadlessRun* Run = nullptr;
  uint64_t NowUs = 0;  // the virtual clock; scripts and frames see milliseconds
  std::size_t NextEvent = 0;
  int ScreensOpen = 0;
};

// The frame as a window would show it, to record what a real host would put.
ShownFrame Shown;
// As a host with few, dear rectangles joins them (the renderer, the page).
constexpr ChangeJoining Joining{8, 4096};

HeadlessState Headless;

uint64_t NowMs() { return Headless.NowUs / 1000; }

bool Detect() { return Headless.Config->DisplayPresent; }

ScreenOpening OpenScreen(int Width, int Height, const char*) {
  if (Headless.Config->RefuseScreen) {
    return Headless.Config->ScreenOutOfMemory ? ScreenOpening::OutOfMemory : ScreenOpening::Refused;
  }
  HeadlessRun& Run = *Headless.Run;
  Run.ScreenOpen = true;
  Run.MostScreensOpen = std::max(Run.MostScreensOpen, ++Headless.ScreensOpen);
  Run.ScreenWidth = Width;
  Run.ScreenHeight = Height;
  return Shown.Open(Width, Height) ? ScreenOpening::Opened : ScreenOpening::Refused;
}

void Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
             const DrawnArea& Drawn) {
  const HeadlessConfig& Config = *Headless.Config;
  if (Config.OnPresent) Config.OnPresent(Pixels, Width, Height, NowMs());
  if (!Config.KeepFrames) return;
  uint32_t Packed[256];
  PackPalette(Palette, Colors, {0, 8, 16, 0xFF000000u}, Packed);
  const ShownFrame::Changes Changes = Shown.Update(Pixels, Packed, Drawn, Joining);
  HeadlessFrame Frame{NowMs(), Width, Height,
                      std::vector<uint8_t>(Pixels, Pixels + static_cast<std::size_t>(Width) * Height),
                      std::vector<Rgb>(Palette, Palette + Colors),
                      std::vector<PixelRect>(Drawn.Rects, Drawn.Rects + Drawn.Count),
                      std::vector<PixelRect>(Changes.Rects, Changes.Rects + Changes.Count), Changes.Whole};
  Headless.Run->Frames.push_back(std::move(Frame));
}

void PollEvents(const HostEventSink& Sink) {
  const auto& Script = Headless.Config->Script;
  while (Headless.NextEvent < Script.size() && Script[Headless.NextEvent].At <= NowMs()) {
    const HeadlessEvent& Event = Script[Headless.NextEvent++];
    switch (Event.What) {
      case HeadlessEvent::Kind::Key: Sink.KeyDown(Event.Key, Event.Modifiers); break;
      case HeadlessEvent::Kind::Character: Sink.Character(Event.Character); break;
      case HeadlessEvent::Kind::Break: Sink.Break(); break;
      case HeadlessEvent::Kind::Close: Sink.CloseRequested(); break;
      case HeadlessEvent::Kind::DisplayLost: Sink.DisplayLost("the display went away"); break;
    }
  }
  if (Headless.Config->OnPoll) Headless.Config->OnPoll(NowMs(), Sink);
}

uint64_t TicksUs() { return Headless.NowUs; }

// Wakes every 10 virtual milliseconds at the latest, as a host woken by input may,
// so scripted events and OnPoll see the pause in fine steps.
constexpr uint32_t WakeStepUs = 10'000;
void SleepUs(uint32_t Microseconds) {
  Headless.NowUs += Microseconds < WakeStepUs ? Microseconds : WakeStepUs;
  if (NowMs() > Headless.Config->TimeLimit) throw HeadlessTimeLimit{};
}

// As long as the window's idle wait, at most.
constexpr uint64_t IdleWaitUs = 2'000'000;
bool WaitForInput() {
  const HeadlessConfig& Config = *Headless.Config;
  if (!Config.WaitsForInput) return false;
  uint64_t Until = Headless.NowUs + (Config.OnPoll ? WakeStepUs : IdleWaitUs);
  if (Headless.NextEvent < Config.Script.size()) {
    Until = std::min(Until, std::max(Headless.NowUs, Config.Script[Headless.NextEvent].At * 1000));
  }
  Headless.NowUs = Until;
  if (NowMs() > Config.TimeLimit) throw HeadlessTimeLimit{};
  return true;
}

void ConsoleWrite(const char* Bytes, std::size_t Length) { Headless.Run->Console.append(Bytes, Length); }

void CloseScreen() {
  Headless.Run->ScreenOpen = --Headless.ScreensOpen > 0;
  Shown.Close();
}

void Exit(int Code) {
  if (Headless.Config->ExitProcess) _exit(Code);
  throw HeadlessExit{Code};
}

}  // namespace

const HostInterface HeadlessHost{
    .Name = "headless",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .TicksUs = TicksUs,
    .SleepUs = SleepUs,
    .WaitForInput = WaitForInput,
    .ConsoleWrite = ConsoleWrite,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};

HeadlessRun RunHeadless(const HeadlessConfig& Config) {
  HeadlessRun Run;
  // A run inside a session (a test of the services that also runs the program) gives
  // the session its host back afterwards.
  const HeadlessState Outer = Headless;
  Headless = HeadlessState{&Config, &Run, 0, 0, 0};
  UseHost(HeadlessHost);
  State = AnimationState{};
  try {
    RunProgram();
  } catch (const HeadlessExit& Request) {
    Run.ExitCode = Request.Code;
  } catch (const HeadlessTimeLimit&) {
    Run.TimedOut = true;
  }
  Run.EndedAt = NowMs();
  Headless = Outer;
  return Run;
}

HeadlessSession::HeadlessSession(HeadlessConfig Config) : Config_(std::move(Config)) {
  assert(!Headless.Config && "one headless session or run at a time: the host is process-wide");
  Headless = HeadlessState{&Config_, &Run_, 0, 0, 0};
  UseHost(HeadlessHost);
}

HeadlessSession::~HeadlessSession() { Headless = HeadlessState{}; }

uint64_t HeadlessSession::Now() const { return NowMs(); }

HeadlessEvent KeyAt(uint64_t At, PhysicalKey Key, uint8_t Modifiers) {
  return {At, HeadlessEvent::Kind::Key, Key, Modifiers, 0};
}

HeadlessEvent CharAt(uint64_t At, char32_t Character) {
  return {At, HeadlessEvent::Kind::Character, PhysicalKey::None, 0, Character};
}

std::vector<HeadlessEvent> TypeAt(uint64_t At, const std::string& Text) {
  std::vector<HeadlessEvent> Events;
  for (const char C : Text) {
    PhysicalKey Key = PhysicalKey::None;
    if (std::isalpha(static_cast<unsigned char>(C))) {
      Key = static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::KeyA) +
                                     (std::toupper(static_cast<unsigned char>(C)) - 'A'));
    } else if (C == ' ') {
      Key = PhysicalKey::Space;
    }
    Events.push_back(KeyAt(At, Key));
    Events.push_back(CharAt(At, static_cast<unsigned char>(C)));
  }
  return Events;
}
