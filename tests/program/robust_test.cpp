// SPDX-License-Identifier: MIT
// The whole program, headless, where things go wrong: a flood of keys, memory that
// runs out, a window system that fails, and arithmetic that overflows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/dos_path.h"
#include "platform/memory.h"
#include "soak/soak_run.h"

namespace {

using Kind = HeadlessEvent::Kind;

class Robust : public ::testing::Test {
 protected:
  void SetUp() override { SetDataDrive(VELMORA_GRAPH_DIR "/.."); }
  void TearDown() override { SetAllocFailAfter(-1); }
};

// --- A flood of keys within one pause ------------------------------------------------

struct Shown {
  uint64_t At;
  uint8_t LastKey;
  Real DX, DY, Spin;
};

// 100,000 typed letters a, b, c, ... in the pause of frame 2, as a host delivers them
// (key-down, then text), and last an ESC that finds the queue full and takes the
// newest key's place; one frame later the person presses ESC again, or closes the
// window.
TEST_F(Robust, KeyFloodKeepsTheFirstFifteenAndStaysResponsive) {
  constexpr int Flood = 100000;
  constexpr uint64_t FloodAt = 250, AfterAt = 350;
  struct Case {
    const char* What;
    Kind After;
    std::string Read;  // LastKey of frames 3, 4, ...: the flood's letters, then ESC
    Real DX, DY, Spin;  // at the end
  };
  const Case Cases[] = {
      // The flood's ESC replaced o and is read after a..n; of those, b and f spin,
      // d drifts down and l left.
      {"ESC", Kind::Key, "abcdefghijklmn\x1b", -0.025, 0.025, -0.05 + 0.05},
      // Closing discards what waits.
      {"window closed", Kind::Close, "a\x1b", 0.0, 0.0, 0.0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<Shown> Frames;
    Frames.reserve(64);
    bool Flooded = false, After = false;
    long HeapBefore = 0, HeapAfter = 0;

    HeadlessConfig Config;
    Config.KeepFrames = false;
    Config.OnPoll = [&](uint64_t At, const HostEventSink& Sink) {
      if (At == FloodAt && !Flooded) {
        Flooded = true;
        HeapBefore = soak::HeapInUse();
        for (int I = 0; I < Flood; ++I) {
          const int Letter = I % 26;
          Sink.KeyDown(static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::KeyA) + Letter), 0);
          Sink.Character(U'a' + Letter);
        }
        Sink.KeyDown(PhysicalKey::Escape, 0);
      }
      if (At == AfterAt && !After) {
        After = true;
        if (C.After == Kind::Key) Sink.KeyDown(PhysicalKey::Escape, 0);
        if (C.After == Kind::Close) Sink.CloseRequested();
      }
    };
    Config.OnPresent = [&](const uint8_t*, int, int, uint64_t At) {
      Frames.push_back({At, State.LastKey, State.DX, State.DY, State.Spin});
      HeapAfter = soak::HeapInUse();
    };
    const HeadlessRun R = RunHeadless(Config);

    EXPECT_EQ(R.ExitCode, 0);
    ASSERT_TRUE(Flooded && After);
    ASSERT_EQ(Frames.size(), 3 + C.Read.size());
    std::string Read;
    for (std::size_t I = 0; I < Frames.size(); ++I) {
      EXPECT_EQ(Frames[I].At, 100 * I) << "frame " << I << " did not end on time";
      if (I >= 3) Read += static_cast<char>(Frames[I].LastKey);
    }
    EXPECT_EQ(Read, C.Read);
    EXPECT_EQ(Frames.back().DX, C.DX);
    EXPECT_EQ(Frames.back().DY, C.DY);
    EXPECT_EQ(Frames.back().Spin, C.Spin);
    EXPECT_EQ(HeapAfter, HeapBefore) << "the flood changed the heap";
  }
}

// --- Memory that runs out --------------------------------------------------------------

TEST_F(Robust, AllocationFailuresAtEachStep) {
  struct Case {
    const char* What;
    long FailAfter;
    int Code;
    std::string Console;
    int16_t LineHeight;  // of the panel when the program runs: 8 is the built-in font
  };
  const Case Cases[] = {
      {"driver image", 0, 2, "InitGraph (Not enough memory to load driver)\r\n", 0},
      {"screen buffer", 1, 2, "InitGraph (Not enough memory to load driver)\r\n", 0},
      {"font file", 2, 0, "", 8},
      {"font block", 3, 0, "", 8},
      {"nothing", 4, 0, "", 17},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    HeadlessConfig Config;
    Config.Script = {KeyAt(150, PhysicalKey::Escape)};
    State.LineHeight = 0;
    SetAllocFailAfter(C.FailAfter);
    const HeadlessRun R = RunHeadless(Config);
    SetAllocFailAfter(-1);
    EXPECT_EQ(R.ExitCode, C.Code);
    EXPECT_EQ(R.Console, C.Console);
    EXPECT_FALSE(R.ScreenOpen);
    EXPECT_EQ(R.Frames.empty(), C.Code != 0);
    if (C.Code == 0) {
      EXPECT_EQ(State.LineHeight, C.LineHeight);
    }
  }
}

// --- The window system fails ------------------------------------------------------------

TEST_F(Robust, WindowSystemFailuresEndWith69) {
  struct Case {
    const char* What;
    bool Refuse;
    std::vector<HeadlessEvent> Script;
    std::string Console;
    std::size_t Frames;
    bool ScreenOpen;
  };
  const Case Cases[] = {
      {"window refused", true, {}, "Velmora: the window system refused to open a window\r\n", 0,
       false},
      // Graphics are left as they are: the window system is gone.
      {"display lost", false, {{250, Kind::DisplayLost}}, "Velmora: the display went away\r\n", 3,
       true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    HeadlessConfig Config;
    Config.RefuseScreen = C.Refuse;
    Config.Script = C.Script;
    const HeadlessRun R = RunHeadless(Config);
    EXPECT_EQ(R.ExitCode, 69);
    EXPECT_EQ(R.Console, C.Console);
    EXPECT_EQ(R.Frames.size(), C.Frames);
    EXPECT_EQ(R.ScreenOpen, C.ScreenOpen);
  }
}

// --- Run-time errors, observed from outside ----------------------------------------------

struct ChildEnd {
  int Code = -1;            // exit code, or -signal
  std::string Output;       // standard output
  std::string Report;       // what the child saw of the run
};

std::string ReadAll(int Fd) {
  std::string Text;
  char Buffer[512];
  for (ssize_t N; (N = read(Fd, Buffer, sizeof Buffer)) > 0;) {
    Text.append(Buffer, static_cast<std::size_t>(N));
  }
  close(Fd);
  return Text;
}

// Runs the program in a child process whose exit code is the program's.
ChildEnd RunInChild(const HeadlessConfig& Config) {
  int Out[2], Info[2];
  if (pipe(Out) != 0 || pipe(Info) != 0) return {};
  std::fflush(stdout);
  const pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Out[1], STDOUT_FILENO);
    close(Out[0]);
    close(Out[1]);
    close(Info[0]);
    const HeadlessRun R = RunHeadless(Config);
    std::fflush(stdout);
    dprintf(Info[1], "screen %s, %zu frames, console \"%s\"", R.ScreenOpen ? "open" : "closed",
            R.Frames.size(), R.Console.c_str());
    _exit(R.ExitCode);
  }
  close(Out[1]);
  close(Info[1]);
  ChildEnd End;
  End.Output = ReadAll(Out[0]);
  End.Report = ReadAll(Info[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  End.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -WTERMSIG(Status);
  return End;
}

void SetRadii(Real Radius) {
  for (PolarVertex& V : State.Vertices) V.Radius = Radius;
}

void SetAngles(Real Angle) {
  for (PolarVertex& V : State.Vertices) V.Angle = Angle;
}

TEST_F(Robust, RunTimeErrorsEndTheProgramAtTheirSite) {
  using Setter = void (*)();
  struct Case {
    const char* What;
    uint64_t At;  // 0: at the first frame's key poll; 50: in its pause, after drawing
    Setter Set;
    const char* Line;
    int Code;
    std::size_t Frames;
  };
  const Case Cases[] = {
      {"X beyond 32 bits", 0, [] { State.CenterX = 1e10; },
       "Runtime error 207 at 0001:0030.\r\n", 207, 0},
      {"Y beyond 32 bits", 0, [] { State.CenterY = -1e10; },
       "Runtime error 207 at 0001:0038.\r\n", 207, 0},
      {"X mapping overflows", 0, [] { SetRadii(1.7e308); },
       "Runtime error 205 at 0001:0030.\r\n", 205, 0},
      {"centre X overflows", 0,
       [] {
         SetRadii(1e308);
         SetAngles(0.0);
         State.CenterX = 1e308;
       },
       "Runtime error 205 at 0001:0020.\r\n", 205, 0},
      {"centre Y overflows", 0,
       [] {
         SetRadii(1e308);
         SetAngles(1.5707963267948966);  // pi/2: X stays finite
         State.CenterY = 1e308;
       },
       "Runtime error 205 at 0001:0028.\r\n", 205, 0},
      {"erasing an infinite star", 50, [] { SetRadii(HUGE_VAL); },
       "Runtime error 205 at 0001:0010.\r\n", 205, 1},
      {"radius step", 0,
       [] {
         SetRadii(1.7e308);
         State.RadiusStep = 1.7e308;
       },
       "Runtime error 205 at 0002:0010.\r\n", 205, 0},
      {"spin", 0,
       [] {
         SetAngles(1.7e308);
         State.Spin = 1.7e308;
       },
       "Runtime error 205 at 0002:0020.\r\n", 205, 0},
      {"drift X", 0,
       [] {
         State.CenterX = 1e308;
         State.DX = 1e308;
       },
       "Runtime error 205 at 0002:0030.\r\n", 205, 0},
      {"drift Y", 0,
       [] {
         State.CenterY = -1e308;
         State.DY = -1e308;
       },
       "Runtime error 205 at 0002:0040.\r\n", 205, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    HeadlessConfig Config;
    bool Done = false;
    Config.OnPoll = [&](uint64_t At, const HostEventSink&) {
      if (At == C.At && !Done) {
        Done = true;
        C.Set();
      }
    };
    const ChildEnd End = RunInChild(Config);
    EXPECT_EQ(End.Code, C.Code);
    EXPECT_EQ(End.Output, C.Line);
    // The error leaves graphics mode as it is; the console sees nothing.
    EXPECT_EQ(End.Report, "screen open, " + std::to_string(C.Frames) + " frames, console \"\"");
  }
}

}  // namespace
