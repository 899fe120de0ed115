// SPDX-License-Identifier: MIT
#include "platform/graph.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "support/test_kit.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Bytes the allocator has handed out and not taken back.
std::size_t BytesInUse() {
  const struct mallinfo2 Info = mallinfo2();
  return Info.uordblks + Info.hblkhd;
}

// The headless host records what graphics mode does to the screen.
HeadlessSession* Session = nullptr;
HeadlessConfig& Host() { return Session->Config(); }
HeadlessRun& Screen() { return Session->Run(); }
const HeadlessFrame& Shown() { return Screen().Frames.back(); }

// A data drive of its own with an empty Graph folder; the driver file is put in
// by each test.
class Graph : public ::testing::Test {
 protected:
  void SetUp() override {
    SavedCwd = fs::current_path();
    Session = &Recording;
    StartGraph();
  }

  void TearDown() override {
    SetAllocFailAfter(-1);
    StartGraph();
    fs::current_path(SavedCwd);
    Session = nullptr;
  }

  // A fresh host, as if the process had just started.
  void NewSession() {
    Recording.Run() = HeadlessRun{};
    Recording.Config() = HeadlessConfig{};
  }

  static const Bytes& BuiltDriver() {
    static const Bytes Data = ReadFile(VELMORA_GRAPH_DIR "/EGAVGA.BGI");
    return Data;
  }
  void InstallDriver(const Bytes& Data, const char* Name = "egavga.bgi") {
    WriteFile(Drive.Graph() / Name, Data);
  }

  // InitGraph as the program calls it; returns the driver number it leaves.
  static int16_t Init(int16_t Driver = VGA, int16_t Mode = VGAHi, const char* Path = "P:\\Graph") {
    InitGraph(Driver, Mode, Path);
    return Driver;
  }

  ScopedDataDrive Drive;
  const fs::path& Root = Drive.Root();
  HeadlessSession Recording;
  fs::path SavedCwd;
};

// --- GraphErrorMsg ---------------------------------------------------------------

TEST_F(Graph, ErrorMessageForEveryCode) {
  ASSERT_EQ(Init(), grFileNotFound);       // tried EGAVGA.BGI
  SetTextStyle(TriplexFont, HorizDir, 1);  // tried TRIP.CHR
  const struct {
    int16_t Code;
    const char* Text;
  } Cases[] = {
      {0, "No error"},
      {-1, "(BGI) graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found (EGAVGA.BGI)"},
      {-4, "Invalid device driver file (EGAVGA.BGI)"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found (TRIP.CHR)"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file (TRIP.CHR)"},
      {-14, "Invalid font number"},
      {-18, "Invalid version"},
      {-15, "Graphics error (-15)"},
      {-16, "Graphics error (-16)"},
      {-17, "Graphics error (-17)"},
      {-19, "Graphics error (-19)"},
      {1, "Graphics error (1)"},
      {9, "Graphics error (9)"},
      {-12345, "Graphics error (-12345)"},
      {32767, "Graphics error (32767)"},
      {-32768, "Graphics error (-32768)"},
  };
  for (const auto& C : Cases) EXPECT_STREQ(GraphErrorMsg(C.Code), C.Text) << C.Code;
}

TEST_F(Graph, FileNamesInMessagesAreEmptyBeforeAnyAttempt) {
  EXPECT_STREQ(GraphErrorMsg(grFileNotFound), "Device driver file not found ()");
  EXPECT_STREQ(GraphErrorMsg(grInvalidDriver), "Invalid device driver file ()");
  EXPECT_STREQ(GraphErrorMsg(grFontNotFound), "Font file not found ()");
  EXPECT_STREQ(GraphErrorMsg(grInvalidFont), "Invalid font file ()");
}

TEST_F(Graph, MessageNamesTheFileOfTheDriverTried) {
  int16_t Driver = HercMono, Mode = 0;
  InitGraph(Driver, Mode, "P:\\Graph");
  EXPECT_EQ(Driver, grFileNotFound);
  EXPECT_STREQ(GraphErrorMsg(Driver), "Device driver file not found (HERC.BGI)");
}

// --- InitGraph -------------------------------------------------------------------

TEST_F(Graph, OpensVgaFromTheDriverFile) {
  ASSERT_FALSE(BuiltDriver().empty());
  InstallDriver(BuiltDriver());
  EXPECT_EQ(GetMaxX(), 0);  // nothing open yet
  int16_t Driver = VGA, Mode = VGAHi;
  InitGraph(Driver, Mode, "P:\\Graph");
  EXPECT_EQ(Driver, VGA);
  EXPECT_EQ(Mode, VGAHi);
  EXPECT_TRUE(GraphicsOpen());
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 479);
  EXPECT_EQ(GetMaxColor(), 15);
  EXPECT_TRUE(Screen().ScreenOpen);
  EXPECT_EQ(Screen().ScreenWidth, 640);
  EXPECT_EQ(Screen().ScreenHeight, 480);

  PresentScreen();
  ASSERT_EQ(Shown().Pixels.size(), 640u * 480u);
  std::size_t Lit = 0;
  for (const uint8_t P : Shown().Pixels) Lit += P != 0;
  EXPECT_EQ(Lit, 0u) << "pixels not 0 on a fresh screen";
  ASSERT_EQ(Shown().Palette.size(), 16u);
  EXPECT_EQ(Shown().Palette[7].R, 170);
  EXPECT_EQ(Shown().Palette[15].G, 255);
  EXPECT_EQ(Shown().Palette[0].B, 0);

  CloseGraph();
  EXPECT_FALSE(GraphicsOpen());
  EXPECT_FALSE(Screen().ScreenOpen);
}

TEST_F(Graph, DetectionChoosesVgaInItsHighMode) {
  InstallDriver(BuiltDriver());
  int16_t Driver = DetectDriver, Mode = 0;
  InitGraph(Driver, Mode, "P:\\Graph");
  EXPECT_EQ(Driver, VGA);
  EXPECT_EQ(Mode, VGAHi);
  EXPECT_EQ(GetMaxY(), 479);
}

TEST_F(Graph, DriverDirectoryForms) {
  const struct {
    const char* Path;
    const char* FileAt;  // where the file is, under the drive's folder
    const char* Cwd;     // current directory, under the drive's folder
  } Cases[] = {
      {"P:\\Graph", "Graph", "."},
      {"P:\\Graph\\", "Graph", "."},
      {"p:\\GRAPH", "Graph", "."},
      {"P:", ".", "."},
      {"", "Graph", "Graph"},
      // The directory has no such file: the name alone is tried.
      {"P:\\Nowhere", "Graph", "Graph"},
  };
  for (const auto& C : Cases) {
    StartGraph();
    fs::remove(Root / "Graph" / "egavga.bgi");
    fs::remove(Root / "egavga.bgi");
    WriteFile(Root / C.FileAt / "egavga.bgi", BuiltDriver());
    fs::current_path(Root / C.Cwd);
    EXPECT_EQ(Init(VGA, VGAHi, C.Path), VGA) << "path \"" << C.Path << "\"";
    EXPECT_EQ(GetMaxX(), 639) << C.Path;
    CloseGraph();
  }
}

struct FailureCase {
  const char* Name;
  std::function<void()> Prepare;  // run before every attempt
  int16_t Driver, Mode;
  int16_t Want;
};

Bytes Garbage() { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'r', 'i', 'v', 'e', 'r'}; }

class GraphFailures : public Graph {
 protected:
  // Back to an empty Graph folder, graphics closed, a fresh host log.
  void Fresh() {
    SetAllocFailAfter(-1);
    StartGraph();
    fs::remove_all(Root / "Graph");
    fs::create_directory(Root / "Graph");
    NewSession();
  }

  std::vector<FailureCase> Cases() {
    const auto Built = [this] { InstallDriver(BuiltDriver()); };
    return {
        {"missing driver", [] {}, VGA, VGAHi, grFileNotFound},
        {"garbage driver", [this] { InstallDriver(Garbage()); }, VGA, VGAHi, grInvalidDriver},
        {"driver for another adapter",
         [this] { InstallDriver(ReadFile(VELMORA_GRAPH_DIR "/HERC.BGI")); }, VGA, VGAHi,
         grInvalidDriver},
        {"folder in place of the driver",
         [this] { fs::create_directory(Root / "Graph" / "EGAVGA.BGI"); }, VGA, VGAHi,
         grInvalidDriver},
        {"no such mode", Built, VGA, 7, grInvalidMode},
        {"no memory for the driver", [Built] { Built(); SetAllocFailAfter(0); }, VGA, VGAHi,
         grNoLoadMem},
        {"no memory for the screen", [Built] { Built(); SetAllocFailAfter(1); }, VGA, VGAHi,
         grNoLoadMem},
        {"unknown driver number", Built, 11, 0, grInvalidDriver},
        {"no display", [] { Host().DisplayPresent = false; }, DetectDriver, 0, grNotDetected},
    };
  }

  int16_t Attempt(const FailureCase& C) {
    C.Prepare();
    const int16_t Got = Init(C.Driver, C.Mode);
    SetAllocFailAfter(-1);
    return Got;
  }
};

TEST_F(GraphFailures, EachFailureLeavesItsCodeAndGraphicsClosed) {
  for (const FailureCase& C : Cases()) {
    Fresh();
    EXPECT_EQ(Attempt(C), C.Want) << C.Name;
    EXPECT_FALSE(GraphicsOpen()) << C.Name;
    EXPECT_EQ(GetMaxX(), 0) << C.Name;
    EXPECT_EQ(Screen().MostScreensOpen, 0) << C.Name << ": the host screen was opened";
  }
}

TEST_F(GraphFailures, FailuresLeaveNothingAllocated) {
  constexpr int Rounds = 200;
  for (const FailureCase& C : Cases()) {
    Fresh();
    Attempt(C);
    // The same failure many times: a leak of even the smallest block adds up.
    const std::size_t Before = BytesInUse();
    for (int I = 0; I < Rounds; ++I) Attempt(C);
    const std::size_t After = BytesInUse();
    EXPECT_LT(After, Before + 4096) << C.Name << ": " << (After - Before) << " bytes more in use";
  }
}

TEST_F(Graph, OpeningAndClosingLeavesNothingAllocated) {
  InstallDriver(BuiltDriver());
  auto Cycle = [&] {
    Init();
    CloseGraph();
  };
  Cycle();
  const std::size_t Before = BytesInUse();
  for (int I = 0; I < 200; ++I) Cycle();
  EXPECT_LT(BytesInUse(), Before + 4096);
}

// A refused window ends the run with the host failure code, after freeing.
TEST_F(Graph, RefusedScreenEndsTheRun) {
  InstallDriver(BuiltDriver());
  Host().RefuseScreen = true;
  auto Attempt = [&] {
    Screen().Console.clear();  // keeps its capacity, so it does not count as growth
    return ExitCodeOf([] { Init(); });
  };
  EXPECT_EQ(Attempt(), 69);
  EXPECT_EQ(Screen().Console, "Velmora: the window system refused to open a window\r\n");
  const std::size_t Before = BytesInUse();
  for (int I = 0; I < 200; ++I) Attempt();
  EXPECT_LT(BytesInUse(), Before + 4096);
}

// A host out of memory while opening its screen is -5, not a refused window, and
// the next opening that succeeds is not held to it.
TEST_F(Graph, HostOutOfMemoryIsNotEnoughMemory) {
  InstallDriver(BuiltDriver());
  Host().RefuseScreen = Host().ScreenOutOfMemory = true;
  EXPECT_EQ(Init(), grNoLoadMem);
  EXPECT_STREQ(GraphErrorMsg(grNoLoadMem), "Not enough memory to load driver");
  EXPECT_EQ(Screen().Console, "");
  Host().RefuseScreen = Host().ScreenOutOfMemory = false;
  EXPECT_EQ(Init(), VGA);
  CloseGraph();
}

// InitGraph on open graphics starts over; the host never has two screens, and the
// screen is open exactly while graphics mode is.
TEST_F(Graph, InitGraphAgainKeepsOneScreen) {
  InstallDriver(BuiltDriver());
  ASSERT_EQ(Init(), VGA);
  ASSERT_EQ(Init(), VGA);
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(Screen().MostScreensOpen, 1) << "a second screen was opened over the first";
  CloseGraph();
  EXPECT_FALSE(Screen().ScreenOpen) << "screens left open after CloseGraph";

  // A failed second InitGraph leaves graphics closed: the screen must be gone too.
  NewSession();
  ASSERT_EQ(Init(), VGA);
  InstallDriver(Garbage());
  EXPECT_EQ(Init(), grInvalidDriver);
  EXPECT_FALSE(GraphicsOpen());
  EXPECT_FALSE(Screen().ScreenOpen) << "screen still open with graphics mode closed";
}

// --- Through the whole program on the headless backend ------------------------------

TEST_F(Graph, ProgramReportsInitGraphFailures) {
  const struct {
    const char* Name;
    Bytes Driver;  // empty: no file
    long FailAfter;
    const char* Console;
  } Cases[] = {
      {"missing", {}, -1, "InitGraph (Device driver file not found (EGAVGA.BGI))\r\n"},
      {"garbage", Garbage(), -1, "InitGraph (Invalid device driver file (EGAVGA.BGI))\r\n"},
      {"no memory", BuiltDriver(), 0, "InitGraph (Not enough memory to load driver)\r\n"},
  };
  for (const auto& C : Cases) {
    fs::remove(Root / "Graph" / "egavga.bgi");
    if (!C.Driver.empty()) InstallDriver(C.Driver);
    SetAllocFailAfter(C.FailAfter);
    HeadlessConfig Config;
    Config.KeepFrames = false;
    const HeadlessRun Run = RunHeadless(Config);
    SetAllocFailAfter(-1);
    EXPECT_EQ(Run.ExitCode, 2) << C.Name;
    EXPECT_EQ(Run.Console, C.Console) << C.Name;
    EXPECT_FALSE(Run.ScreenOpen) << C.Name;
  }
}

}  // namespace
