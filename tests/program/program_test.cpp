// SPDX-License-Identifier: MIT
// The whole program on the headless backend: start-up, frames, keys and exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/crt.h"
#include "platform/dos_path.h"
#include "platform/raster.h"
#include "program/frame_loop.h"
#include "program/startup.h"
#include "support/test_kit.h"

namespace {

namespace fs = std::filesystem;
using Kind = HeadlessEvent::Kind;

// One record per frame, taken when the frame is shown (during its pause).
struct FrameRecord {
  uint8_t LastKey;
  Real DX, DY, CenterX, Radius;
  bool QuitRequested;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override { SetDataDrive(VELMORA_GRAPH_DIR "/.."); }
  void TearDown() override { SetDataDrive(VELMORA_GRAPH_DIR "/.."); }

  HeadlessRun Run(std::vector<HeadlessEvent> Script, std::vector<FrameRecord>* Records = nullptr) {
    HeadlessConfig Config;
    Config.Script = std::move(Script);
    Config.OnPresent = [Records](const uint8_t*, int, int, uint64_t) {
      if (Records) {
        Records->push_back({State.LastKey, State.DX, State.DY, State.CenterX,
                            State.Vertices[0].Radius, State.QuitRequested});
      }
    };
    return RunHeadless(Config);
  }
};

TEST_F(Program, FirstFrameShowsTheInitialStar) {
  const HeadlessRun R = Run({KeyAt(150, PhysicalKey::Escape)});
  ASSERT_EQ(R.ExitCode, 0);
  ASSERT_GE(R.Frames.size(), 1u);
  const HeadlessFrame& F = R.Frames[0];
  ASSERT_EQ(F.Width, 640);
  ASSERT_EQ(F.Height, 480);

  // The star exactly as the five lines draw it, edge i from vertex i+1 to vertex i.
  std::vector<uint8_t> Expected(640 * 480, 0);
  Framebuffer Fb{Expected.data(), 640, 480};
  const int Ends[6][2] = {{511, 239}, {164, 323}, {378, 102}, {378, 376}, {164, 155}, {511, 239}};
  for (int I = 0; I < 5; ++I) {
    RasterLine(Fb, {0, 0, 639, 479}, Ends[I + 1][0], Ends[I + 1][1], Ends[I][0], Ends[I][1], 15);
  }
  // Only the star's area: the panel has the top-left corner and the bottom rows.
  for (int Y = 100; Y <= 380; ++Y) {
    for (int X = 160; X <= 515; ++X) {
      ASSERT_EQ(F.PixelAt(X, Y), Expected[Y * 640 + X])
          << "at (" << X << ", " << Y << ")\n"
          << AsciiPicture(F.Pixels.data(), 640, std::max(160, X - 8), std::max(100, Y - 4),
                          std::min(515, X + 8), std::min(380, Y + 4));
    }
  }
  EXPECT_EQ(F.Palette[15].R, 255);
  EXPECT_EQ(F.Palette[7].G, 170);
  EXPECT_FALSE(R.ScreenOpen) << "graphics mode is closed on the normal path";
  EXPECT_EQ(R.Console, "");
}

TEST_F(Program, EscInTheFirstFrameStillRunsThatFrame) {
  std::vector<FrameRecord> Frames;
  const HeadlessRun R = Run({KeyAt(0, PhysicalKey::Escape)}, &Frames);
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_EQ(Frames.size(), 1u);
  EXPECT_TRUE(Frames[0].QuitRequested);
  EXPECT_EQ(Frames[0].Radius, 0.6);
}

TEST_F(Program, EscFrameStillMovesTheStar) {
  std::vector<FrameRecord> Frames;
  auto Script = TypeAt(0, "r");
  Script.push_back(KeyAt(50, PhysicalKey::Escape));
  const HeadlessRun R = Run(Script, &Frames);
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_EQ(Frames.size(), 2u);
  EXPECT_EQ(Frames[1].CenterX, 0.025 + 0.025);
}

TEST_F(Program, KeysTypedInOnePauseApplyOnePerFrameInOrder) {
  std::vector<FrameRecord> Frames;
  auto Script = TypeAt(30, "rRlu");
  Script.push_back(KeyAt(30, PhysicalKey::Escape));
  const HeadlessRun R = Run(Script, &Frames);
  EXPECT_EQ(R.ExitCode, 0);
  // Frame 0 runs before the keys arrive; frames 1 to 5 read one key each.
  const uint8_t Keys[] = {0, 'r', 'R', 'l', 'u', 27};
  const Real DX[] = {0, 0.025, 0.05, 0.05 - 0.025, 0.05 - 0.025, 0.05 - 0.025};
  ASSERT_EQ(Frames.size(), 6u);
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(Frames[I].LastKey, Keys[I]) << "frame " << I;
    EXPECT_EQ(Frames[I].DX, DX[I]) << "frame " << I;
  }
  EXPECT_EQ(Frames[5].DY, -0.025);
}

TEST_F(Program, TwoCodeKeySpansTwoFrames) {
  std::vector<FrameRecord> Frames;
  const HeadlessRun R = Run({KeyAt(0, PhysicalKey::F10), KeyAt(250, PhysicalKey::Escape)}, &Frames);
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_GE(Frames.size(), 2u);
  EXPECT_EQ(Frames[0].LastKey, 0);
  EXPECT_EQ(Frames[0].DY, 0.0);
  EXPECT_EQ(Frames[1].LastKey, 68);  // F10's extended code is D
  EXPECT_EQ(Frames[1].DY, 0.025);
}

TEST_F(Program, BreakEndsWith255AndLeavesGraphicsOpen) {
  std::vector<FrameRecord> Frames;
  auto Script = TypeAt(0, "rrrr");
  Script.push_back({150, Kind::Break});
  const HeadlessRun R = Run(Script, &Frames);
  EXPECT_EQ(R.ExitCode, 255);
  EXPECT_EQ(R.Console, "^C\r\n");
  EXPECT_TRUE(R.ScreenOpen);
  // Frames 0 and 1 ran; the break is acted on at frame 2's key read, keys discarded,
  // and the screen is shown once more with the "^C" on it.
  ASSERT_EQ(Frames.size(), 3u);
  EXPECT_EQ(Frames[1].DX, 0.05);
  // "^C" is written on the graphics screen too, at the console cursor: two cells of
  // the built-in font in the console's colours, over whatever the panel drew there.
  const HeadlessFrame& Last = R.Frames.back();
  const std::string Want =
      "...7......7777..\n"
      "..777....77..77.\n"
      ".77.77..77......\n"
      "77...77.77......\n"
      "........77......\n"
      ".........77..77.\n"
      "..........7777..\n"
      "................\n";
  const std::string Got = AsciiPicture(Last.Pixels.data(), 640, 0, 0, 15, 7);
  EXPECT_EQ(Got, Want) << "got:\n" << Got << "want:\n" << Want;
}

TEST_F(Program, ClosingTheWindowQuitsLikeEsc) {
  std::vector<FrameRecord> Frames;
  auto Script = TypeAt(0, "rrrr");
  Script.push_back({50, Kind::Close});
  const HeadlessRun R = Run(Script, &Frames);
  EXPECT_EQ(R.ExitCode, 0);
  ASSERT_EQ(Frames.size(), 2u);
  EXPECT_EQ(Frames[1].LastKey, 27);
}

// Hosts compare and put only inside what the platform says each frame drew, and only
// what the shown-frame tracker then finds: both must hold every pixel that changed.
struct DrawnCase {
  const char* Why;
  std::vector<HeadlessEvent> Script;
  bool StillAfterStart;  // nothing changes after the first frames
};

std::vector<HeadlessEvent> Then(std::vector<HeadlessEvent> A, const std::vector<HeadlessEvent>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<HeadlessEvent> Every100Ms(const std::string& Text, uint64_t From, uint64_t To) {
  std::vector<HeadlessEvent> Events;
  for (uint64_t At = From; At < To; At += FramePause) Events = Then(Events, TypeAt(At, Text));
  return Events;
}

std::string Uncovered(const std::vector<PixelRect>& Rects, const HeadlessFrame& Was, const HeadlessFrame& Is) {
  for (int Y = 0; Y < Is.Height; ++Y) {
    for (int X = 0; X < Is.Width; ++X) {
      if (Was.PixelAt(X, Y) == Is.PixelAt(X, Y)) continue;
      bool In = false;
      for (const PixelRect& R : Rects) In = In || (X >= R.X1 && X <= R.X2 && Y >= R.Y1 && Y <= R.Y2);
      if (!In) return "(" + std::to_string(X) + ", " + std::to_string(Y) + ")";
    }
  }
  return "";
}

TEST_F(Program, DrawnAndChangedRectanglesHoldEveryChangedPixel) {
  const DrawnCase Cases[] = {
      {"the star still", {KeyAt(1500, PhysicalKey::Escape)}, true},
      {"the star still, the panel hidden", Then(TypeAt(0, " "), {KeyAt(1500, PhysicalKey::Escape)}), true},
      {"spinning and drifting", Then(TypeAt(0, "fr"), {KeyAt(3000, PhysicalKey::Escape)}), false},
      {"panel hidden while moving", Then(TypeAt(0, "ffd"), Then(TypeAt(800, " "), {KeyAt(2000, PhysicalKey::Escape)})),
       false},
      {"growing, drifting fast and clipped at every edge",
       Then(TypeAt(0, "rrrrddd"), Then(Every100Ms("+", 0, 4000), {KeyAt(6000, PhysicalKey::Escape)})), false},
      {"shrinking through nothing and out again",
       Then(Every100Ms("-", 0, 3000), Then(Every100Ms("f", 3000, 3500), {KeyAt(4000, PhysicalKey::Escape)})), false},
  };
  for (const DrawnCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    const HeadlessRun R = Run(C.Script);
    ASSERT_EQ(R.ExitCode, 0);
    ASSERT_GE(R.Frames.size(), 10u);
    EXPECT_TRUE(R.Frames[0].Whole) << "the first frame is shown whole";
    for (std::size_t I = 1; I < R.Frames.size(); ++I) {
      const HeadlessFrame &Was = R.Frames[I - 1], &Is = R.Frames[I];
      ASSERT_FALSE(Is.Whole) << "frame " << I;
      ASSERT_LE(Is.Drawn.size(), static_cast<std::size_t>(DrawnArea::Capacity));
      ASSERT_EQ(Uncovered(Is.Drawn, Was, Is), "") << "frame " << I << " changed a pixel outside what it drew";
      ASSERT_EQ(Uncovered(Is.Changed, Was, Is), "") << "frame " << I << " changed a pixel the tracker missed";
      if (C.StillAfterStart && I >= 2) {
        EXPECT_TRUE(Is.Changed.empty()) << "frame " << I << ": the same pixels again put nothing";
      }
    }
  }
}

// The loop as written out plainly: every step erases the star shown and draws the
// next frame in full.
HeadlessRun RunDrawingEveryStep(const HeadlessConfig& Config) {
  HeadlessSession Session(Config);
  State = AnimationState{};
  try {
    StartProgram();
    for (bool Shown = false;; Shown = true) {
      if (Shown) EraseFrame();
      if (State.QuitRequested) EndProgram();
      DrawFrame();
      EndPause(BeginPause(FramePause));
    }
  } catch (const HeadlessExit& Request) {
    Session.Run().ExitCode = Request.Code;
  }
  return Session.Run();
}

// A step that would only draw again what the step before drew is left out: the frames
// shown are those of the plain loop, pixel for pixel and at the same times, while
// those steps hand nothing drawn to the host.
TEST_F(Program, StepsThatWouldRepeatTheLastDrawNothingAndShowTheSameFrames) {
  struct Case {
    const char* Why;
    std::vector<HeadlessEvent> Script;
    std::size_t FirstLeftOut;  // every step from this frame on draws nothing (0: not so)
    std::size_t LeastLeftOut;  // steps that drew nothing, at least
  };
  // Text typed at each time, then ESC.
  const auto Typed = [](std::vector<std::pair<uint64_t, std::string>> Keys, uint64_t EscAt) {
    std::vector<HeadlessEvent> Script;
    for (const auto& [At, Text] : Keys) Script = Then(Script, TypeAt(At, Text));
    Script.push_back(KeyAt(EscAt, PhysicalKey::Escape));
    return Script;
  };
  const Case Cases[] = {
      {"the star still", Typed({}, 1500), 2, 13},
      {"the star still, the panel frozen", Typed({{0, " "}}, 1500), 1, 14},
      {"the star still, then a break", {{1500, Kind::Break}}, 2, 13},
      {"moved and stopped, grown and shrunk, frozen and resumed, spun and stopped",
       Typed({{0, "r"}, {500, "l"}, {1000, "+"}, {1100, "+"}, {1500, "-"}, {2000, " "}, {2500, " "}, {3000, "f"},
              {3300, "b"}},
             4000),
       0, 20},
      // The values shown are those of before the freeze until it ends.
      {"frozen, grown, then resumed", Typed({{0, " "}, {300, "+"}, {1000, " "}}, 2000), 0, 16},
      // Its edges cross the value box, which each refresh clears, and the labels.
      {"stopped over the value box, then frozen there", Typed({{0, "ul"}, {1600, "dr"}, {3200, " "}}, 4500), 0, 24},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Why);
    HeadlessConfig Config;
    Config.Script = C.Script;
    const HeadlessRun Plain = RunDrawingEveryStep(Config);
    const HeadlessRun R = RunHeadless(Config);
    EXPECT_EQ(R.ExitCode, Plain.ExitCode);
    EXPECT_EQ(R.Console, Plain.Console);
    ASSERT_EQ(R.Frames.size(), Plain.Frames.size());
    std::size_t LeftOut = 0;
    for (std::size_t I = 0; I < R.Frames.size(); ++I) {
      const HeadlessFrame &Is = R.Frames[I], &Want = Plain.Frames[I];
      ASSERT_EQ(Is.At, Want.At) << "frame " << I;
      ASSERT_EQ(Uncovered({}, Want, Is), "") << "frame " << I << " differs from the plain loop's";
      ASSERT_FALSE(Want.Drawn.empty()) << "frame " << I << ": the plain loop draws every step";
      if (Is.Drawn.empty()) ++LeftOut;
      if (C.FirstLeftOut && I >= C.FirstLeftOut && I + 1 < R.Frames.size()) {
        EXPECT_TRUE(Is.Drawn.empty()) << "frame " << I << " drew again what the one before drew";
      }
    }
    EXPECT_GE(LeftOut, C.LeastLeftOut);
  }
}

// Sleeping until input while nothing changes: the picture at every frame of the plain
// loop is the one the idle run shows then (its last frame at or before), each frame
// the idle run shows is one the plain loop shows at that time, and a key after a long
// still time acts on the same frame boundary.
TEST_F(Program, IdleUntilInputShowsThePlainLoopsFramesAtTheirTimes) {
  struct Case {
    const char* Why;
    std::vector<HeadlessEvent> Script;
    std::size_t MostFrames;  // the idle run shows at most this many
  };
  const Case Cases[] = {
      {"still, then ESC after a long still time", {KeyAt(60'000, PhysicalKey::Escape)}, 4},
      {"still, a key between two frame boundaries, then ESC",
       Then(TypeAt(30'050, "+"), {KeyAt(45'000, PhysicalKey::Escape)}), 8},
      {"moved, stopped, still for long, moved again",
       Then(TypeAt(0, "r"), Then(TypeAt(500, "l"), Then(TypeAt(20'007, "u"), Then(TypeAt(20'500, "d"),
                                                                                   {KeyAt(40'000, PhysicalKey::Escape)})))),
       40},
      {"frozen, then a key that is no command, then a break",
       Then(TypeAt(0, " "), Then(TypeAt(9'999, "x"), {{25'001, Kind::Break}})), 8},
      {"closed after a long still time", {{33'333, Kind::Close}}, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Why);
    HeadlessConfig Config;
    Config.Script = C.Script;
    const HeadlessRun Plain = RunHeadless(Config);
    Config.WaitsForInput = true;
    const HeadlessRun Idle = RunHeadless(Config);
    EXPECT_FALSE(Idle.TimedOut);
    EXPECT_EQ(Idle.ExitCode, Plain.ExitCode);
    EXPECT_EQ(Idle.Console, Plain.Console);
    EXPECT_EQ(Idle.EndedAt, Plain.EndedAt);
    ASSERT_FALSE(Idle.Frames.empty());
    EXPECT_LE(Idle.Frames.size(), C.MostFrames);
    std::size_t Shown = 0;  // the idle run's frame on the screen
    for (std::size_t I = 0; I < Plain.Frames.size(); ++I) {
      const HeadlessFrame& Want = Plain.Frames[I];
      while (Shown + 1 < Idle.Frames.size() && Idle.Frames[Shown + 1].At <= Want.At) ++Shown;
      ASSERT_LE(Idle.Frames[Shown].At, Want.At) << "frame " << I;
      ASSERT_EQ(Uncovered({}, Want, Idle.Frames[Shown]), "") << "at " << Want.At << " ms the picture differs";
    }
    std::size_t Next = 0;
    for (const HeadlessFrame& Is : Idle.Frames) {
      while (Next < Plain.Frames.size() && Plain.Frames[Next].At < Is.At) ++Next;
      ASSERT_LT(Next, Plain.Frames.size()) << "a frame at " << Is.At << " ms after the plain loop's last";
      EXPECT_EQ(Plain.Frames[Next].At, Is.At) << "a frame at " << Is.At << " ms, off the plain loop's grid";
    }
  }
}

// What a page relies on to let pauses pass without running the program: once a step
// is left out, the steps after it are too, until an input arrives.
TEST_F(Program, OnceAStepIsLeftOutTheStepsAfterItAreUntilAnInput) {
  HeadlessConfig Config;
  // x is no command; space freezes the panel.
  Config.Script = Then(TypeAt(1000, "x"), Then(TypeAt(2000, " "), {KeyAt(3000, PhysicalKey::Escape)}));
  HeadlessSession Session(Config);
  State = AnimationState{};
  std::string Steps;  // D drawn, - left out
  try {
    StartProgram();
    for (;;) {
      const FrameStep Step = StepProgram();
      if (Step.Ended) EndProgram();
      Steps += LastStepLeftOut() ? '-' : 'D';
      EndPause(Step.PauseEnds);
    }
  } catch (const HeadlessExit& Request) {
    EXPECT_EQ(Request.Code, 0);
  }
  EXPECT_EQ(Steps, "DD--------D---------D---------D");
}

TEST_F(Program, FailureLinesAndExitCodes) {
  const ScopedDataDrive EmptyDrive;
  const std::string Empty = EmptyDrive.Root().string();
  struct Case {
    const char* Name;
    bool Display;
    const char* Drive;
    std::string Console;
    int Code;
  };
  const Case Cases[] = {
      {"no display", false, VELMORA_GRAPH_DIR "/..", "No graphics hardware detected\a\r\n", 1},
      {"no driver file", true, Empty.c_str(),
       "InitGraph (Device driver file not found (EGAVGA.BGI))\r\n", 2},
      {"no data drive", true, nullptr, "InitGraph (Device driver file not found (EGAVGA.BGI))\r\n", 2},
  };
  for (const Case& C : Cases) {
    SetDataDrive(C.Drive);
    HeadlessConfig Config;
    Config.DisplayPresent = C.Display;
    const HeadlessRun R = RunHeadless(Config);
    EXPECT_EQ(R.ExitCode, C.Code) << C.Name;
    EXPECT_EQ(R.Console, C.Console) << C.Name;
    EXPECT_TRUE(R.Frames.empty()) << C.Name;
    EXPECT_FALSE(R.ScreenOpen) << C.Name;
  }
}

}  // namespace
