// SPDX-License-Identifier: MIT
// A long run of the whole program on the headless backend, fed a random stream of
// every key, with the motion's invariants checked after every frame. Shared by the
// soak runner (tests/soak/soak.cpp) and its short form in the unit tests.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (gcc ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "draw/star.h"
#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/keys.h"

namespace soak {

// One thing a host can report: a typed character or a key-down with modifiers.
struct KeyEvent {
  bool IsCharacter;
  char32_t Character;
  PhysicalKey Key;
  uint8_t Modifiers;
};

inline bool Quits(const PcKey& Key) {
  return Key.Code == 27 || (Key.Code == 0 && Key.Extended == 27);
}

// Every code 0..255 as the character that types it, and every key-down that makes
// codes (all two-code keys among them), less those that would end the run.
inline std::vector<KeyEvent> EveryKey() {
  std::vector<KeyEvent> Keys;
  for (int Code = 0; Code < 256; ++Code) {
    const char32_t Character = Cp437ToUnicode(static_cast<uint8_t>(Code));
    uint8_t Typed = 0;
    if (TranslateCharacter(Character, Typed) && Typed == 27) continue;
    Keys.push_back({true, Character, PhysicalKey::None, 0});
  }
  for (int Key = 1; Key < static_cast<int>(PhysicalKey::Count); ++Key) {
    for (uint8_t Modifiers = 0; Modifiers < 8; ++Modifiers) {
      PcKey Codes{};
      const auto Physical = static_cast<PhysicalKey>(Key);
      if (!TranslateKeyDown(Physical, Modifiers, Codes) || Quits(Codes)) continue;
      Keys.push_back({false, 0, Physical, Modifiers});
    }
  }
  return Keys;
}

inline std::size_t CountTwoCodeKeys(const std::vector<KeyEvent>& Keys) {
  std::size_t Count = 0;
  for (const KeyEvent& Key : Keys) {
    PcKey Codes{};
    const bool Makes = !Key.IsCharacter && TranslateKeyDown(Key.Key, Key.Modifiers, Codes);
    if (Makes && Codes.Code == 0) ++Count;
  }
  return Count;
}

// Heap bytes in use, and resident memory, read without allocating. AddressSanitizer
// has an allocator of its own, which glibc's figures do not see.
inline long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

inline long ResidentKb() {
  const int Fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return -1;
  char Text[128];
  const ssize_t Length = read(Fd, Text, sizeof Text - 1);
  close(Fd);
  if (Length <= 0) return -1;
  Text[Length] = '\0';
  long Size = 0, Resident = 0;
  if (std::sscanf(Text, "%ld %ld", &Size, &Resident) != 2) return -1;
  return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Result {
  int ExitCode = -1;
  uint64_t Frames = 0;      // frames presented, the closing one included
  uint64_t KeysSent = 0;
  std::string Failure;      // the first broken invariant; empty when all held
  long HeapGrowth = 0;      // bytes in use at frame N minus at the first frame
  long ResidentGrowthKb = 0;
};

// Runs Frames frames (then closes the window, which ends the run one frame later).
inline Result Run(uint64_t Frames, uint32_t Seed) {
  const std::vector<KeyEvent> Keys = EveryKey();
  std::mt19937 Random(Seed);
  std::uniform_int_distribution<std::size_t> PickKey(0, Keys.size() - 1);
  // About one key a frame (twelve polls), more than the program reads when two-code
  // keys come, so the queue fills now and then; rarely a burst that overfills it.
  std::uniform_int_distribution<int> PollDice(0, 11);
  std::uniform_int_distribution<int> BurstDice(0, 1999);
  std::uniform_int_distribution<int> BurstSize(16, 48);

  Result Out;
  Out.Failure.reserve(256);
  std::size_t InOrder = 0;  // the first pass goes through every key once, in order
  bool Closing = false;
  long HeapAtStart = 0, ResidentAtStart = 0;
  Real AngleError[VertexCount] = {};  // bound on the rounding in each angle difference

  // Keeps the first failure only; the string has room, so this never allocates.
  auto Check = [&](bool Held, const char* What, int Vertex, Real Got, Real Want) {
    if (Held || !Out.Failure.empty()) return;
    char Line[256];
    std::snprintf(Line, sizeof Line, "frame %llu: %s (vertex %d: %.17g, expected %.17g)",
                  static_cast<unsigned long long>(Out.Frames), What, Vertex, Got, Want);
    Out.Failure = Line;
  };

  auto Send = [&](const HostEventSink& Sink, const KeyEvent& Key) {
    if (Key.IsCharacter) {
      Sink.Character(Key.Character);
    } else {
      Sink.KeyDown(Key.Key, Key.Modifiers);
    }
    ++Out.KeysSent;
  };

  HeadlessConfig Config;
  Config.KeepFrames = false;
  // The run lasts as many virtual frames as asked for, far past the default hour.
  Config.TimeLimit = UINT64_MAX;
  Config.OnPoll = [&](uint64_t, const HostEventSink& Sink) {
    Check(State.RadiusStep == 0.0, "RadiusStep is not 0.0 at a poll", 0, State.RadiusStep, 0.0);
    if (Closing) return;
    if (Out.Frames >= Frames || !Out.Failure.empty()) {
      Closing = true;
      Sink.CloseRequested();
      return;
    }
    if (PollDice(Random) != 0) return;
    if (InOrder < Keys.size()) {
      Send(Sink, Keys[InOrder++]);
    } else if (BurstDice(Random) == 0) {
      for (int I = BurstSize(Random); I > 0; --I) Send(Sink, Keys[PickKey(Random)]);
    } else {
      Send(Sink, Keys[PickKey(Random)]);
    }
  };
  Config.OnPresent = [&](const uint8_t*, int, int, uint64_t) {
    ++Out.Frames;
    if (Out.Frames == 1) {
      HeapAtStart = HeapInUse();
      ResidentAtStart = ResidentKb();
    }
    if (Out.Frames == Frames) {
      Out.HeapGrowth = HeapInUse() - HeapAtStart;
      Out.ResidentGrowthKb = ResidentKb() - ResidentAtStart;
    }
    Check(State.RadiusStep == 0.0, "RadiusStep is not 0.0 after motion", 0, State.RadiusStep, 0.0);
    const PolarVertex& First = State.Vertices[0];
    Check(State.ShownRadius == First.Radius, "ShownRadius differs", 0, State.ShownRadius,
          First.Radius);
    constexpr Real Edge = 1.0 + 1e-9;  // reflection may round just past the edge
    Check(std::fabs(State.CenterX) <= Edge, "CenterX out of range", 0, State.CenterX, 1.0);
    Check(std::fabs(State.CenterY) <= Edge, "CenterY out of range", 0, State.CenterY, 1.0);
    for (int I = 1; I < VertexCount; ++I) {
      const PolarVertex& Vertex = State.Vertices[I];
      Check(Vertex.Radius == First.Radius, "radii differ", I, Vertex.Radius, First.Radius);
      // Each motion step rounds both angles once, by at most half an ulp each.
      AngleError[I] += DBL_EPSILON * (std::fabs(Vertex.Angle) + std::fabs(First.Angle));
      const Real Want = static_cast<Real>(I) * VertexAngleStep;
      const Real Got = Vertex.Angle - First.Angle;
      Check(std::fabs(Got - Want) <= AngleError[I] + DBL_EPSILON * std::fabs(Got),
            "angle step broken", I, Got, Want);
    }
  };
  Out.ExitCode = RunHeadless(Config).ExitCode;
  return Out;
}

}  // namespace soak
