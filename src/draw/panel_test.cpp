// SPDX-License-Identifier: MIT
// The value panel as it appears in the frames the headless backend captures.
#include "draw/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/bitmap_font.h"
#include "platform/crt.h"
#include "platform/dos_path.h"
#include "platform/graph.h"
#include "platform/raster.h"
#include "platform/screen.h"
#include "platform/stroke_font.h"
#include "platform/text.h"
#include "support/test_kit.h"

namespace {

namespace fs = std::filesystem;
constexpr int Width = 640, Height = 480;
const char* const Help = "Press spacebar to toggle value display, ESC to quit.";

enum class FontKind { Bitmap, Triplex };

// An independent picture of Text: the bitmap font's bits, or the stroked font's lines.
struct TextPainter {
  StrokeFont* Triplex = nullptr;
  TextPainter() {
    const std::vector<uint8_t> Bytes = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
    EXPECT_EQ(LoadStrokeFont(Bytes.data(), Bytes.size(), Triplex), StrokeFontStatus::Ok);
  }
  ~TextPainter() { FreeStrokeFont(Triplex); }

  void Paint(std::vector<uint8_t>& Pixels, FontKind Font, int X, int Y, const char* Text,
             uint8_t Color) const {
    Framebuffer Fb{Pixels.data(), Width, Height};
    if (Font == FontKind::Triplex) {
      struct Sink {
        Framebuffer* Fb;
        uint8_t Color;
      } Target{&Fb, Color};
      DrawStrokeText(*Triplex, X, Y, Text, 1, [](void* C, int X1, int Y1, int X2, int Y2) {
        auto* T = static_cast<Sink*>(C);
        RasterLine(*T->Fb, {0, 0, Width - 1, Height - 1}, X1, Y1, X2, Y2, T->Color);
      }, &Target);
      return;
    }
    for (int I = 0; Text[I]; ++I)
      for (int Row = 0; Row < 8; ++Row)
        for (int Col = 0; Col < 8; ++Col)
          if ((BitmapFont8x8[static_cast<uint8_t>(Text[I])][Row] >> (7 - Col)) & 1)
            Pixels[(Y + Row) * Width + X + I * 8 + Col] = Color;
  }
  int TextWidth(FontKind Font, const char* Text) const {
    return Font == FontKind::Triplex ? StrokeTextWidth(*Triplex, Text, 1)
                                     : 8 * static_cast<int>(std::strlen(Text));
  }
  int LineHeight(FontKind Font) const {
    return Font == FontKind::Triplex ? StrokeTextHeight(*Triplex, 1) : 8;
  }
};

// The frame shows exactly Text in Color within [X0, X1] x [Y0, Y1], and nothing else there.
void ExpectRegion(const HeadlessFrame& Frame, const TextPainter& Painter, FontKind Font, int X,
                  int Y, const char* Text, uint8_t Color, int X0, int Y0, int X1, int Y1) {
  std::vector<uint8_t> Expected(Width * Height, 0);
  Painter.Paint(Expected, Font, X, Y, Text, Color);
  for (int PY = std::max(Y0, 0); PY <= std::min(Y1, Height - 1); ++PY) {
    for (int PX = std::max(X0, 0); PX <= std::min(X1, Width - 1); ++PX) {
      if (Frame.PixelAt(PX, PY) != Expected[PY * Width + PX]) {
        ADD_FAILURE() << "\"" << Text << "\" differs at (" << PX << ", " << PY << ")\nexpected:\n"
                      << AsciiPicture(Expected.data(), Width, X0, Y0, std::min(X1, X0 + 100), Y1)
                      << "shown:\n"
                      << AsciiPicture(Frame.Pixels.data(), Width, X0, Y0, std::min(X1, X0 + 100), Y1);
        return;
      }
    }
  }
}

// A private data drive with the real driver and a chosen font file (or none).
class Panel : public ::testing::Test {
 protected:
  ScopedDataDrive Drive;
  TextPainter Painter;

  void UseFont(const std::vector<uint8_t>* FontBytes) {
    Drive.CopyBuilt("EGAVGA.BGI");
    fs::remove(Drive.Graph() / "TRIP.CHR");
    if (FontBytes) WriteFile(Drive.Graph() / "TRIP.CHR", *FontBytes);
  }
  void SetUp() override {
    const std::vector<uint8_t> Real = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
    UseFont(&Real);
  }

  HeadlessRun Run(std::vector<HeadlessEvent> Script) {
    HeadlessConfig Config;
    Config.Script = std::move(Script);
    return RunHeadless(Config);
  }

  // Checks the value shown in a row: the text in colour 7 from ValueX, and blank to
  // its right up to the title's column.
  void ExpectValue(const HeadlessFrame& Frame, FontKind Font, int Row, const char* Text) {
    const int Line = Painter.LineHeight(Font), ValueX = Painter.TextWidth(Font, "Radius= ");
    ExpectRegion(Frame, Painter, Font, ValueX, Row * Line, Text, 7, ValueX - 5, Row * Line,
                 300, Row * Line + Line - 1);
  }
};

TEST_F(Panel, LayoutInBothFonts) {
  const std::vector<uint8_t> Garbage(300, 0x5A);
  struct Case {
    const char* Name;
    bool Font;  // with a font file
    const std::vector<uint8_t>* Bytes;
    FontKind Kind;
  };
  const std::vector<uint8_t> Real = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
  const Case Cases[] = {{"triplex", true, &Real, FontKind::Triplex},
                        {"font file missing", false, nullptr, FontKind::Bitmap},
                        {"font file garbage", true, &Garbage, FontKind::Bitmap}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    UseFont(C.Bytes);
    const HeadlessRun R = Run({KeyAt(150, PhysicalKey::Escape)});
    ASSERT_EQ(R.ExitCode, 0);
    ASSERT_GE(R.Frames.size(), 2u);
    const int Line = Painter.LineHeight(C.Kind);
    EXPECT_EQ(State.LineHeight, Line);
    EXPECT_EQ(State.ValueX, Painter.TextWidth(C.Kind, "Radius= "));
    EXPECT_EQ(State.ValueWidth, Painter.TextWidth(C.Kind, "00000"));
    if (C.Kind == FontKind::Bitmap) {
      EXPECT_EQ(Line, 8);
      EXPECT_EQ(State.ValueX, 64);
      EXPECT_EQ(State.ValueWidth, 40);
    }

    const HeadlessFrame& F = R.Frames[1];
    const char* Labels[] = {"Angle = ", "Radius= ", "DX    = ", "DY    = "};
    for (int Row = 0; Row < 4; ++Row) {
      // The label's pixels left of the value box are never cleared.
      ExpectRegion(F, Painter, C.Kind, 0, Row * Line, Labels[Row], 15, 0, Row * Line,
                   State.ValueX - 6, Row * Line + Line - 1);
    }
    ExpectValue(F, C.Kind, 0, "0.000");
    ExpectValue(F, C.Kind, 1, "0.600");
    ExpectRegion(F, Painter, C.Kind, 319, 0, "Velmora", 15, 319, 0, 639, Line - 1);
    ExpectRegion(F, Painter, C.Kind, 0, 479 - 2 * Line, Help, 15, 0, 479 - 2 * Line, 639,
                 479 - Line - 1);
  }
}

TEST_F(Panel, FirstFrameShowsRadiusZeroThenTheRadius) {
  const HeadlessRun R = Run({KeyAt(150, PhysicalKey::Escape)});
  ASSERT_GE(R.Frames.size(), 2u);
  ExpectValue(R.Frames[0], FontKind::Triplex, 1, "0.000");
  ExpectValue(R.Frames[1], FontKind::Triplex, 1, "0.600");
}

TEST_F(Panel, KeyShowsAtTheStartOfTheNextFrame) {
  auto Script = TypeAt(50, "r");  // read in frame 1
  Script.push_back(KeyAt(250, PhysicalKey::Escape));
  const HeadlessRun R = Run(Script);
  ASSERT_GE(R.Frames.size(), 3u);
  ExpectValue(R.Frames[1], FontKind::Triplex, 2, "0.000");
  ExpectValue(R.Frames[2], FontKind::Triplex, 2, "0.025");
}

TEST_F(Panel, SpaceFreezesAndResumesTheValues) {
  // Frame 1 reads space, frames 2 and 3 read r, frame 4 reads space again.
  auto Script = TypeAt(50, " rr ");
  Script.push_back(KeyAt(550, PhysicalKey::Escape));
  const HeadlessRun R = Run(Script);
  ASSERT_GE(R.Frames.size(), 6u);
  ExpectValue(R.Frames[1], FontKind::Triplex, 2, "0.000");
  for (int I = 2; I <= 4; ++I) ExpectValue(R.Frames[I], FontKind::Triplex, 2, "0.000");
  ExpectValue(R.Frames[5], FontKind::Triplex, 2, "0.050");
}

TEST_F(Panel, ShorterValueLeavesNoDigitOfTheLongerOne) {
  struct Case {
    const char* Keys;
    const char* Shown;
  };
  // Each key is read one frame after the other; the last frame shows the final value.
  const Case Cases[] = {{"lr", "0.000"}, {"bf", "0.000"}, {"uud", "-0.025"}};
  const int Rows[] = {2, 0, 3};
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(Cases[I].Keys);
    auto Script = TypeAt(50, Cases[I].Keys);
    const uint64_t End = 100 * (std::strlen(Cases[I].Keys) + 1) + 50;
    Script.push_back(KeyAt(End, PhysicalKey::Escape));
    const HeadlessRun R = Run(Script);
    ASSERT_GE(R.Frames.size(), 2u);
    ExpectValue(R.Frames.back(), FontKind::Triplex, Rows[I], Cases[I].Shown);
  }
}

std::vector<HeadlessEvent> Then(std::vector<HeadlessEvent> A, const std::vector<HeadlessEvent>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The panel is drawn again only when that would change a pixel: every frame is the
// same as in a run that draws it every frame, also while the star crosses it.
TEST_F(Panel, FramesAreThoseOfARunThatDrawsThePanelEveryFrame) {
  struct Case {
    const char* Name;
    std::vector<HeadlessEvent> Script;
  };
  std::vector<HeadlessEvent> Spinning, Shrinking;
  for (uint64_t At = 50; At < 2000; At += FramePeriodMs) Spinning = Then(Spinning, TypeAt(At, "f"));
  // Small enough to pass by the box's corner and through its tails.
  for (uint64_t At = 50; At < 11000; At += FramePeriodMs) Shrinking = Then(Shrinking, TypeAt(At, "-"));
  const Case Cases[] = {
      {"the star still", {KeyAt(1000, PhysicalKey::Escape)}},
      {"through the panel and back", Then(TypeAt(50, "lllluuu"), {KeyAt(4000, PhysicalKey::Escape)})},
      {"grown over the panel", Then(TypeAt(50, "++++++++++++"), {KeyAt(2500, PhysicalKey::Escape)})},
      {"hidden while the star crosses it, shown again",
       Then(TypeAt(50, "llluuu "), Then(TypeAt(1500, " "), {KeyAt(3500, PhysicalKey::Escape)}))},
      {"a small star about the panel's edges", Then(Then(Shrinking, TypeAt(11050, "lu")), {KeyAt(30000, PhysicalKey::Escape)})},
      {"values changing every frame as it crosses", Then(Then(TypeAt(0, "ll"), Spinning), {KeyAt(3000, PhysicalKey::Escape)})},
  };
  int Touched = 0, Intact = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    HeadlessConfig Config;
    Config.Script = C.Script;
    Config.OnPresent = [&](const uint8_t*, int, int, uint64_t) { (PanelIntact() ? Intact : Touched) += 1; };
    const HeadlessRun Kept = RunHeadless(Config);
    Config.OnPresent = [](const uint8_t*, int, int, uint64_t) { ForgetPanel(); };
    const HeadlessRun Drawn = RunHeadless(Config);
    ASSERT_EQ(Kept.ExitCode, 0);
    ASSERT_EQ(Kept.Frames.size(), Drawn.Frames.size());
    for (std::size_t I = 0; I < Kept.Frames.size(); ++I) {
      ASSERT_EQ(Kept.Frames[I].Pixels, Drawn.Frames[I].Pixels) << "frame " << I;
    }
  }
  // The scripts took both ways: the panel kept, and drawn over by the star.
  EXPECT_GT(Intact, 0);
  EXPECT_GT(Touched, 0);
}

// Whatever pixel a refresh writes, drawing there makes the next refresh draw again:
// the panel's guarded area holds the box, the tails of wider values beyond it and
// every stroke, for values of any width.
// Graphics opened and the panel laid out as start-up does, in the font UseFont gave.
void OpenPanel() {
  State = AnimationState{};
  StartGraph();
  DetectGraph(State.GraphDriver, State.GraphMode);
  InitGraph(State.GraphDriver, State.GraphMode, "P:\\Graph");
  ASSERT_GE(State.GraphDriver, 0);
  State.MaxX = GetMaxX();
  State.MaxY = GetMaxY();
  InitValuePanel();
}

TEST_F(Panel, DrawingOnAnyPixelItWritesDrawsItAgain) {
  struct Case {
    const char* Name;
    Real Spin, Radius, DX, DY;
  };
  const Case Cases[] = {
      {"the first values", 0.0, 0.6, 0.0, 0.0},
      {"negative, wider than the box", -0.05, 0.6, -0.125, -12.5},
      {"very long", 1e15, -3e14, 123456789.0, -98765.4321},
  };
  const std::vector<uint8_t> Triplex = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
  for (int I = 0; I < 2 * static_cast<int>(std::size(Cases)); ++I) {
    const Case& C = Cases[I / 2];
    const bool Stroked = I % 2 == 0;
    SCOPED_TRACE(std::string(C.Name) + (Stroked ? ", triplex" : ", bitmap font"));
    UseFont(Stroked ? &Triplex : nullptr);
    HeadlessSession Session;
    ASSERT_NO_FATAL_FAILURE(OpenPanel());
    ASSERT_EQ(State.LineHeight != 8, Stroked);
    // Wider values first, so the values measured have tails of their own to clear.
    State.Spin = C.Spin * 10, State.ShownRadius = C.Radius * 10, State.DX = C.DX * 10, State.DY = C.DY * 10;
    RefreshValuePanel();
    State.Spin = C.Spin, State.ShownRadius = C.Radius, State.DX = C.DX, State.DY = C.DY;
    RefreshValuePanel();
    // The same values again, as a refresh the panel skips would draw them.
    Framebuffer& Fb = ScreenBuffer();
    const std::size_t Size = static_cast<std::size_t>(Fb.Width) * Fb.Height;
    std::fill(Fb.Pixels, Fb.Pixels + Size, uint8_t{9});
    ForgetPanel();
    RefreshValuePanel();
    int Written = 0;
    for (int Y = 0; Y < Fb.Height; ++Y) {
      for (int X = 0; X < Fb.Width; ++X) {
        if (Fb.Pixels[static_cast<std::size_t>(Y) * Fb.Width + X] == 9) continue;
        ++Written;
        RefreshValuePanel();  // draws the same pixels again
        ASSERT_TRUE(PanelIntact());
        NoteDrawingAt({X, Y, X, Y});
        ASSERT_FALSE(PanelIntact()) << "(" << X << ", " << Y << ")";
      }
    }
    EXPECT_GT(Written, 0);
    // Away from it, drawing keeps it.
    RefreshValuePanel();
    ASSERT_TRUE(PanelIntact());
    NoteDrawingAt({State.MaxX - 10, State.MaxY / 2, State.MaxX, State.MaxY / 2 + 10});
    EXPECT_TRUE(PanelIntact());
    CloseGraph();
  }
}

// The panel's layout, from TRIP.CHR's bytes: the scale is 4/7; a line is the ascent
// of 21 units and the descent of 8, 16.57 or 17 px; "Radius= " advances 22 20 21 12
// 23 17 25 16 units, each rounded on its own to 13 11 12 7 13 10 14 9, 89 px; "00000"
// is five advances of 20 units, 5 x 11 = 55 px. The bitmap font's cells are 8 x 8.
// Points are scaled from the top, rounded half up.
TEST_F(Panel, LayoutFromTheFontFile) {
  const std::vector<uint8_t> Triplex = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
  const struct {
    const char* Font;
    bool Stroked;
    int16_t LineHeight, ValueX, ValueWidth;
  } Cases[] = {{"triplex", true, 17, 89, 55}, {"bitmap", false, 8, 64, 40}};
  for (const auto& C : Cases) {
    UseFont(C.Stroked ? &Triplex : nullptr);
    HeadlessSession Session;
    ASSERT_NO_FATAL_FAILURE(OpenPanel());
    EXPECT_EQ(State.LineHeight, C.LineHeight) << C.Font;
    EXPECT_EQ(State.ValueX, C.ValueX) << C.Font;
    EXPECT_EQ(State.ValueWidth, C.ValueWidth) << C.Font;
    if (C.Stroked) {
      // The "=" of "Radius= " at (0, 17): its pen starts 66 px in, past "Radius"; its
      // bars join x = 4 and 21 units (2 and 12 px on) at y = -14 and -13 units above
      // the baseline, 21 units below the top (4 and 5 px down), and at -6 and -5 (9 px).
      const Framebuffer& Fb = ScreenBuffer();
      const auto Pixel = [&](int X, int Y) { return int{Fb.Pixels[Y * Fb.Width + X]}; };
      for (int X = 68; X <= 78; ++X) {
        EXPECT_EQ(Pixel(X, 21), 15) << X;
        EXPECT_EQ(Pixel(X, 22), 15) << X;
        EXPECT_EQ(Pixel(X, 26), 15) << X;
      }
      for (int X = 68; X <= 78; ++X) EXPECT_EQ(Pixel(X, 24), 0) << "between the bars, " << X;
    }
    CloseGraph();
  }
}

// Same values over an untouched panel are not drawn again, so the frame hands its
// host nothing there to compare.
TEST_F(Panel, ValuesThatStayAreDrawnOnce) {
  const HeadlessRun R = Run({KeyAt(1000, PhysicalKey::Escape)});
  ASSERT_GE(R.Frames.size(), 5u);
  const int BoxLeft = State.ValueX - 5, BoxRight = State.ValueX + State.ValueWidth;
  const int BoxBottom = 4 * State.LineHeight;
  for (std::size_t I = 2; I < R.Frames.size(); ++I) {
    for (const PixelRect& D : R.Frames[I].Drawn) {
      EXPECT_TRUE(D.X2 < BoxLeft || D.X1 > BoxRight || D.Y1 > BoxBottom)
          << "frame " << I << " drew " << D.X1 << "," << D.Y1 << "-" << D.X2 << "," << D.Y2;
    }
  }
}

}  // namespace
