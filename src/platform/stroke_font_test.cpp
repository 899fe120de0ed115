// SPDX-License-Identifier: MIT
#include "platform/stroke_font.h"

#include <gtest/gtest.h>

#include "support/test_kit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/text.h"

#ifndef VELMORA_HERSHEY_TRIPLEX
// Used only when the build does not define its own path to the Hershey source.
#define VELMORA_HERSHEY_TRIPLEX "/usr/share/hershey-fonts/rowmant.jhf"
#endif

namespace {

// Binary mode keeps the newlines as written. The temporary stream closes at the end of its
// statement, so the converter, started afterwards, finds a complete file.
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// The file is read once and shared by reference, so a test that damages it must work on a copy.
// Tests check for an empty result first, because the offsets they compute assume a whole font.
const Bytes& BuiltFont() {
  static const Bytes Data = ReadFile(VELMORA_GRAPH_DIR "/TRIP.CHR");
  return Data;
}

// A fresh directory per test run for converter output, removed at exit.
std::string TempDir() {
  // The function-local static creates the directory on the first call, and its destructor removes
  // it when the process exits normally.
  static const struct Dir {
    std::string Path;
    Dir() {
      std::string Pattern = testing::TempDir() + "stroke_font_test_XXXXXX";
      // mkdtemp replaces the X characters in place, so it needs a writable buffer. If it fails,
      // Path stays empty and the destructor has nothing to remove.
      if (mkdtemp(Pattern.data())) Path = Pattern;
    }
    ~Dir() {
      if (!Path.empty()) std::filesystem::remove_all(Path);
    }
  } D;
  return D.Path;
}

// Returns the raw status from std::system, of which the tests only ask whether it is zero. The
// single quotes let paths with spaces through the shell, and stderr is dropped because some tests
// provoke failures on purpose.
int RunConverter(const std::string& Input, const std::string& Output) {
  const std::string Command = std::string("'") + VELMORA_PYTHON + "' '" VELMORA_TOOLS_DIR
                              "/make_stroke_font.py' '" + Input + "' '" + Output +
                              "' 2>/dev/null";
  return std::system(Command.c_str());
}

// --- The converter ------------------------------------------------------------

TEST(StrokeFontConverter, RebuildsTheBuiltFileByteForByte) {
  ASSERT_FALSE(BuiltFont().empty()) << "missing " VELMORA_GRAPH_DIR "/TRIP.CHR";
  const std::string Out = TempDir() + "/again.CHR";
  ASSERT_EQ(RunConverter(VELMORA_HERSHEY_TRIPLEX, Out), 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files byte by byte.
  EXPECT_TRUE(ReadFile(Out) == BuiltFont());
}

// Hershey files are often wrapped at 72 columns; the pair count says how far a glyph goes.
TEST(StrokeFontConverter, ReadsWrappedGlyphLines) {
  std::ifstream In(VELMORA_HERSHEY_TRIPLEX);
  std::string Line, Wrapped;
  int Lines = 0, Pieces = 0;
  for (; std::getline(In, Line); ++Lines) {
    // Cuts each line into pieces of at most 72 columns: one of 150 becomes 72, 72 and 6.
    for (std::size_t At = 0; At < Line.size(); At += 72, ++Pieces)
      Wrapped += Line.substr(At, 72) + "\n";
  }
  // Without at least one line longer than 72 columns, the wrapped text would equal the input and
  // the test would prove nothing.
  ASSERT_GT(Pieces, Lines);
  const std::string Jhf = TempDir() + "/wrapped.jhf", Out = TempDir() + "/wrapped.CHR";
  WriteText(Jhf, Wrapped);
  ASSERT_EQ(RunConverter(Jhf, Out), 0);
  EXPECT_TRUE(ReadFile(Out) == BuiltFont());
}

TEST(StrokeFontConverter, RefusesFilesNotInAsciiOrder) {
  std::ifstream In(VELMORA_HERSHEY_TRIPLEX);
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  // One line per code from 32 to 126 makes 95, and the line for a code is at index code - 32. The
  // edits below index and slice on that basis.
  ASSERT_GE(Lines.size(), 95u);
  auto Join = [](const std::vector<std::string>& L) {
    std::string S;
    for (const std::string& Line : L) S += Line + "\n";
    return S;
  };
  // Short keeps the lines for codes 32 to 91. Shifted drops the first line, so every later glyph
  // moves down by one code.
  std::vector<std::string> Swapped = Lines, Short(Lines.begin(), Lines.begin() + 60),
                           Shifted(Lines.begin() + 1, Lines.end()), BadCount = Lines;
  std::swap(Swapped['A' - 32], Swapped['B' - 32]);
  // The pair count fills columns 5 to 7, after the five-column glyph number. The replacement is
  // also three characters wide, so the coordinate data stays in its column and only the count is
  // wrong.
  BadCount['A' - 32].replace(5, 3, " 99");
  const struct {
    const char* Name;
    std::string Text;
  } Cases[] = {{"two letters swapped", Join(Swapped)},
               {"glyphs missing", Join(Short)},
               {"space missing, all shifted", Join(Shifted)},
               {"pair count disagrees with the data", Join(BadCount)}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Jhf = TempDir() + "/bad.jhf", Out = TempDir() + "/bad.CHR";
    // Clears what an earlier case may have written, so the check for missing output speaks for
    // this case alone.
    std::remove(Out.c_str());
    WriteText(Jhf, Case.Text);
    EXPECT_NE(RunConverter(Jhf, Out), 0);
    EXPECT_TRUE(ReadFile(Out).empty()) << "no output may be left behind";
  }
}

// --- Loading ----------------------------------------------------------------------

unsigned Get16(const Bytes& D, std::size_t At) { return D[At] | D[At + 1] << 8; }
// Joins two little-endian halves, the low one first: bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const Bytes& D, std::size_t At) { return Get16(D, At) | Get16(D, At + 2) << 16; }
// Writes the low byte first and drops anything above 16 bits, so 256 is stored as 00 01.
void Put16(Bytes& D, std::size_t At, unsigned V) {
  D[At] = uint8_t(V);
  D[At + 1] = uint8_t(V >> 8);
}
void Put32(Bytes& D, std::size_t At, uint32_t V) {
  Put16(D, At, V & 0xFFFF);
  Put16(D, At + 2, V >> 16);
}

// Bitwise CRC-32 (zlib's), independent of the loader's table.
void FixChecksum(Bytes& D) {
  // The register starts as all ones and is inverted at the end, as zlib's CRC-32 requires.
  uint32_t C = 0xFFFFFFFFu;
  // Stops before the last four bytes, which hold the checksum itself and are not part of what it
  // covers.
  for (std::size_t I = 0; I + 4 < D.size(); ++I) {
    C ^= D[I];
    // 0u - (C & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  // Needs a buffer of at least four bytes, or the offset would wrap around.
  Put32(D, D.size() - 4, ~C);
}

// Where the sections of the built file lie, read from its own header.
struct Layout {
  // The table follows the 30-byte header, with 8 bytes per glyph, and the points follow with 2
  // bytes each. With 95 glyphs the points start at 30 + 760 = 790.
  std::size_t Table = 30;
  std::size_t Points;
  unsigned FirstCode;
  unsigned GlyphCount;
  uint32_t PointCount;
  explicit Layout(const Bytes& D)
      : Points(30 + 8 * Get16(D, 12)),
        FirstCode(Get16(D, 10)),
        GlyphCount(Get16(D, 12)),
        PointCount(Get32(D, 26)) {}
  // C must not lie below FirstCode, since the difference is unsigned. With a first code of 32, 'A'
  // is entry 33, at byte 30 + 8 * 33 = 294.
  std::size_t Entry(char C) const { return Table + 8 * (unsigned(C) - FirstCode); }
  // Bytes 2 to 5 of an entry hold the index of its first point, counted in points, hence the
  // factor of 2.
  std::size_t FirstPoint(const Bytes& D, char C) const {
    return Points + 2 * Get32(D, Entry(C) + 2);
  }
};

// Loads from D and checks on each call that the pointer is null exactly when the status is not Ok.
// A font that did load is freed here, so callers only look at the status.
StrokeFontStatus Load(const Bytes& D) {
  StrokeFont* Font = reinterpret_cast<StrokeFont*>(&Font);  // must be overwritten
  const StrokeFontStatus Status = LoadStrokeFont(D.data(), D.size(), Font);
  EXPECT_EQ(Font == nullptr, Status != StrokeFontStatus::Ok);
  if (Status == StrokeFontStatus::Ok) FreeStrokeFont(Font);
  return Status;
}

TEST(StrokeFontLoad, AcceptsTheBuiltFont) {
  ASSERT_FALSE(BuiltFont().empty());
  EXPECT_EQ(Load(BuiltFont()), StrokeFontStatus::Ok);
}

TEST(StrokeFontLoad, RejectsBrokenFiles) {
  const Bytes& Good = BuiltFont();
  ASSERT_FALSE(Good.empty());
  const Layout L(Good);
  using S = StrokeFontStatus;
  const std::size_t End = Good.size();
  const std::size_t APoint = L.FirstPoint(Good, 'A');
  // The loader checks magic, version, header values and length before the checksum, so damage to
  // those needs no new checksum. Glyph entries and points are examined after it, and with a stale
  // checksum those cases would all end in BadChecksum.
  const struct {
    const char* Name;
    std::function<void(Bytes&)> Damage;
    bool RefreshChecksum;  // so that the check behind the checksum is what fires
    S Expected;
  } Cases[] = {
      {"empty", [](Bytes& D) { D.clear(); }, false, S::Truncated},
      {"cut inside the magic", [](Bytes& D) { D.resize(5); }, false, S::Truncated},
      {"cut inside the version", [](Bytes& D) { D.resize(9); }, false, S::Truncated},
      {"cut inside the header", [](Bytes& D) { D.resize(20); }, false, S::Truncated},
      {"cut inside the glyph table", [&](Bytes& D) { D.resize(L.Table + 8 * 10 + 3); }, false,
       S::Truncated},
      {"cut inside the points", [&](Bytes& D) { D.resize(L.Points + 101); }, false,
       S::Truncated},
      {"cut inside the checksum", [&](Bytes& D) { D.resize(End - 1); }, false, S::Truncated},
      {"bad magic", [](Bytes& D) { D[3] = 'X'; }, false, S::NotOurFormat},
      {"something else entirely", [](Bytes& D) { D.assign(3, 'G'); }, false, S::NotOurFormat},
      {"version 2", [](Bytes& D) { Put16(D, 8, 2); }, false, S::UnsupportedVersion},
      {"version 0", [](Bytes& D) { Put16(D, 8, 0); }, false, S::UnsupportedVersion},
      {"trailing byte", [](Bytes& D) { D.push_back(0); }, false, S::NotOurFormat},
      {"trailing copy of the checksum", [](Bytes& D) { D.insert(D.end(), D.end() - 4, D.end()); },
       false, S::NotOurFormat},
      {"flipped point bit", [&](Bytes& D) { D[APoint] ^= 1; }, false, S::BadChecksum},
      {"flipped checksum bit", [&](Bytes& D) { D[End - 2] ^= 0x40; }, false, S::BadChecksum},
      {"point count larger than the file", [](Bytes& D) { Put32(D, 26, 0x7FFFFFFF); }, false,
       S::Truncated},
      {"no glyphs", [](Bytes& D) { Put16(D, 12, 0); }, false, S::BadGlyph},
      {"codes past 255", [](Bytes& D) { Put16(D, 12, 225); }, false, S::BadGlyph},
      {"no space glyph", [](Bytes& D) { Put16(D, 10, 33); }, false, S::BadGlyph},
      {"zero scale denominator", [](Bytes& D) { Put16(D, 20, 0); }, false, S::BadGlyph},
      {"zero ascent", [](Bytes& D) { Put16(D, 14, 0); }, false, S::BadGlyph},
      {"strokes below the descent", [](Bytes& D) { Put16(D, 16, 2); }, false, S::BadGlyph},
      {"box includes the pen-up value", [](Bytes& D) { D[24] = 0x80; }, false, S::BadGlyph},
      {"glyph offset past the points",
       [&](Bytes& D) { Put32(D, L.Entry('~') + 2, L.PointCount + 10); }, true, S::BadGlyph},
      {"glyph point count past the points",
       [&](Bytes& D) { Put16(D, L.Entry('~') + 6, Get16(D, L.Entry('~') + 6) + 1); }, true,
       S::BadGlyph},
      {"glyphs overlapping",
       [&](Bytes& D) { Put32(D, L.Entry('B') + 2, Get32(D, L.Entry('B') + 2) - 1); }, true,
       S::BadGlyph},
      {"points no glyph uses",
       [&](Bytes& D) {
         // Four bytes are two more points, placed before the checksum. The header count is raised
         // to match, so the length check passes and only the rule that glyphs cover every point
         // can fail.
         D.insert(D.end() - 4, {0, 0, 1, 1});
         Put32(D, 26, L.PointCount + 2);
       },
       true, S::BadGlyph},
      {"advance too wide", [&](Bytes& D) { Put16(D, L.Entry('A'), 256); }, true, S::BadGlyph},
      {"x right of the box", [&](Bytes& D) { D[APoint] = uint8_t(int8_t(D[23]) + 1); }, true,
       S::BadGlyph},
      {"y above the box", [&](Bytes& D) { D[APoint + 1] = uint8_t(int8_t(D[24]) - 1); }, true,
       S::BadGlyph},
      {"glyph starting with a pen-up", [&](Bytes& D) { D[APoint] = D[APoint + 1] = 0x80; },
       true, S::BadGlyph},
      {"stroke of one point",
       [&](Bytes& D) { D[APoint + 2] = D[APoint + 3] = 0x80; }, true, S::BadGlyph},
      {"half a pen-up", [&](Bytes& D) { D[APoint] = 0x80; }, true, S::BadGlyph},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case starts from an intact copy, so damage does not add up from one case to the next.
    Bytes D = Good;
    Case.Damage(D);
    // Has to follow the damage, since the checksum covers the damaged bytes.
    if (Case.RefreshChecksum) FixChecksum(D);
    EXPECT_EQ(Load(D), Case.Expected);
  }
}

// Whatever the damage, a load either succeeds or fails cleanly; run under the sanitizers
// this also shows that no byte is read outside the data.
TEST(StrokeFontLoad, SurvivesEveryCutAndEveryByteChange) {
  const Bytes& Good = BuiltFont();
  ASSERT_FALSE(Good.empty());
  for (std::size_t Size = 0; Size < Good.size(); ++Size) {
    // A vector of exactly this size, not a shorter length over the full file, lets the sanitizers
    // notice a read just past the cut.
    const Bytes D(Good.begin(), Good.begin() + Size);
    ASSERT_NE(Load(D), StrokeFontStatus::Ok) << "accepted the first " << Size << " bytes";
  }
  // Leaves out the stored checksum: FixChecksum rewrites those four bytes and would undo the
  // change.
  for (std::size_t At = 0; At + 4 < Good.size(); ++At) {
    Bytes D = Good;
    // XOR with a nonzero value changes the byte whatever it held. CRC-32 detects every change
    // confined to one byte, so without a new checksum the load cannot succeed.
    D[At] ^= 0xA5;
    ASSERT_NE(Load(D), StrokeFontStatus::Ok) << "byte " << At;
    FixChecksum(D);
    // With a matching checksum the file may be valid again, for example when a point moves but
    // stays in its box, so no particular status is expected. Load still checks the pointer against
    // the status.
    Load(D);  // any verdict, as long as it is reached safely
  }
}

TEST(StrokeFontLoad, ReportsNoMemoryAndKeepsNothing) {
  const Bytes& Good = BuiltFont();
  ASSERT_FALSE(Good.empty());
  long Failures = 0;
  StrokeFontStatus Status = StrokeFontStatus::NoMemory;
  // Raises the limit until a load succeeds. The bound of 16 ends the loop if none ever does.
  for (long Allowed = 0; Allowed < 16 && Status == StrokeFontStatus::NoMemory; ++Allowed) {
    SetAllocFailAfter(Allowed);
    Status = Load(Good);  // leaks are for the leak checker to find
    Failures += Status == StrokeFontStatus::NoMemory;
  }
  // Runs whatever the outcome of the loop, so that the last limit does not carry over into later
  // tests.
  SetAllocFailAfter(-1);
  EXPECT_EQ(Status, StrokeFontStatus::Ok);
  // At least one failure shows that the limit reached the loader. Otherwise the success above
  // would say nothing about running out of memory.
  EXPECT_GE(Failures, 1);
}

// --- Metrics and drawing -------------------------------------------------------------

struct Segment {
  int X1, Y1, X2, Y2;
  // Compares the ends in order, so the same line drawn in the opposite direction counts as
  // different.
  bool operator==(const Segment&) const = default;
};

// Has the signature of StrokeLineSink. Context must point to a vector of Segment, which receives
// the segments in drawing order.
void Collect(void* Context, int X1, int Y1, int X2, int Y2) {
  static_cast<std::vector<Segment>*>(Context)->push_back({X1, Y1, X2, Y2});
}

// Every test gets its own freshly loaded font. If an assertion in SetUp fails, the test body is
// skipped.
class StrokeFontMetrics : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltFont().empty());
    ASSERT_EQ(LoadStrokeFont(BuiltFont().data(), BuiltFont().size(), Font),
              StrokeFontStatus::Ok);
  }
  // Also runs after a failed SetUp, when Font may still be nullptr, which FreeStrokeFont accepts.
  void TearDown() override { FreeStrokeFont(Font); }

  std::vector<Segment> Draw(const char* Text, int X = 0, int Y = 0, int Size = 1) const {
    std::vector<Segment> Out;
    DrawStrokeText(*Font, X, Y, Text, Size, Collect, &Out);
    return Out;
  }
  int Width(const char* Text, int Size = 1) const { return StrokeTextWidth(*Font, Text, Size); }

  StrokeFont* Font = nullptr;
};

struct Extent {
  // The limits start inverted so that the first ordinary segment replaces them all. With no
  // segments they stay inverted.
  int MinX = 1 << 30, MaxX = -(1 << 30), MinY = 1 << 30, MaxY = -(1 << 30);
};
Extent ExtentOf(const std::vector<Segment>& Segments) {
  Extent E;
  for (const Segment& S : Segments) {
    E.MinX = std::min({E.MinX, S.X1, S.X2});
    E.MaxX = std::max({E.MaxX, S.X1, S.X2});
    E.MinY = std::min({E.MinY, S.Y1, S.Y2});
    E.MaxY = std::max({E.MaxY, S.Y1, S.Y2});
  }
  return E;
}

TEST_F(StrokeFontMetrics, CapsStartAtTheTopAndAreReadableAtSizeOne) {
  const Extent H = ExtentOf(Draw("H"));
  // At Y = 0 the cap top falls exactly on row 0, because the ascent is added to each point before
  // scaling and rounding.
  EXPECT_EQ(H.MinY, 0);
  EXPECT_GE(H.MaxY - H.MinY, 10);
  EXPECT_LE(H.MaxY - H.MinY, 14);
  const Extent H3 = ExtentOf(Draw("H", 0, 0, 3));
  EXPECT_EQ(H3.MinY, 0);
  // Rounding comes after scaling, so the sizes need not be exact multiples: 12.4 pixels gives 12
  // at size 1, but 37 rather than 36 at size 3.
  EXPECT_NEAR(H3.MaxY, 3 * H.MaxY, 1);
}

TEST_F(StrokeFontMetrics, RowsAtTheTextHeightKeepDescendersClear) {
  for (int Size = 1; Size <= 5; ++Size) {
    SCOPED_TRACE(Size);
    const int Height = StrokeTextHeight(*Font, Size);
    EXPECT_GT(Height, ExtentOf(Draw("H", 0, 0, Size)).MaxY);
    // Strictly less, because row Height is already the first row of the next line.
    EXPECT_LT(ExtentOf(Draw("gjpqy_", 0, 0, Size)).MaxY, Height);
    // The height at size 1 is off by up to half a pixel, which grows with the factor, and the
    // larger height is rounded once more. Together that stays within Size pixels.
    EXPECT_NEAR(Height, Size * StrokeTextHeight(*Font, 1), Size);
  }
}

TEST_F(StrokeFontMetrics, WidthIsTheSumOfTheCharacters) {
  for (int Size : {1, 2, 7}) {
    SCOPED_TRACE(Size);
    // Exact equality holds only because each advance is rounded on its own. With an advance of
    // 10.4 pixels, rounding the total would give 52 instead of 5 * 10 = 50.
    EXPECT_EQ(Width("00000", Size), 5 * Width("0", Size));
    EXPECT_EQ(Width("Radius=", Size), Width("Radius", Size) + Width("=", Size));
    EXPECT_GT(Width("Radius= ", Size), Width("Radius=", Size));
  }
  EXPECT_EQ(Width(""), 0);
  EXPECT_EQ(StrokeTextWidth(*Font, nullptr, 1), 0);
}

// Codes without a glyph stand in for a space: the same advance, nothing drawn.
TEST_F(StrokeFontMetrics, CodesWithoutGlyphAdvanceLikeASpace) {
  // Covers codes on both sides of the table. Those from 0x80 up are negative where char is signed,
  // so they also exercise the conversion to unsigned char in the lookup.
  for (const char* Text : {"\x01", "\x1f", "\x7f", "\x80", "\xe9", "\xff"}) {
    SCOPED_TRACE(static_cast<unsigned char>(Text[0]));
    EXPECT_EQ(Width(Text), Width(" "));
    EXPECT_TRUE(Draw(Text).empty());
  }
  // The literal is split because a hex escape takes every hex digit that follows: "\x01B" would be
  // the single character 0x1B.
  EXPECT_EQ(Draw("A\x01" "B"), Draw("A B"));
}

TEST_F(StrokeFontMetrics, EveryGlyphStaysWithinItsAdvance) {
  const int Height = StrokeTextHeight(*Font, 1);
  // Starts after the space, which has nothing to draw and would fail the check for segments below.
  for (int Code = 33; Code < 127; ++Code) {
    const char Text[2] = {char(Code), 0};
    SCOPED_TRACE(Text);
    const std::vector<Segment> Segments = Draw(Text);
    ASSERT_FALSE(Segments.empty());
    const Extent E = ExtentOf(Segments);
    EXPECT_GE(E.MinX, 0);
    // A stroke may touch the column where the next character starts, so equality is allowed.
    EXPECT_LE(E.MaxX, Width(Text));
    EXPECT_GE(E.MinY, -Height / 4);  // brackets may rise a little above the caps
    EXPECT_LT(E.MaxY, Height);
  }
}

// Integer scaling: moving the text moves every segment by exactly the same amount, and each
// character starts where the width of the text before it says.
TEST_F(StrokeFontMetrics, DrawingIsExactUnderMovesAndJoins) {
  for (int Size : {1, 3}) {
    SCOPED_TRACE(Size);
    std::vector<Segment> Moved = Draw("Rg(7", 0, 0, Size);
    // The offset is added to points that are already rounded, so the shift is exact at every size,
    // and for negative offsets too.
    for (Segment& S : Moved) S = {S.X1 + 123, S.Y1 - 45, S.X2 + 123, S.Y2 - 45};
    EXPECT_EQ(Draw("Rg(7", 123, -45, Size), Moved);

    std::vector<Segment> Joined = Draw("Ra", 10, 20, Size);
    // Drawing advances the pen by the same rounded amounts that the width sums up, so the second
    // letter can be placed from the width of the first.
    const std::vector<Segment> Tail = Draw("a", 10 + Width("R", Size), 20, Size);
    std::vector<Segment> Pieces = Draw("R", 10, 20, Size);
    Pieces.insert(Pieces.end(), Tail.begin(), Tail.end());
    EXPECT_EQ(Joined, Pieces);
  }
}

// Text placed at the ends of the coordinate range is cut to it, never wrapped.
TEST_F(StrokeFontMetrics, PointsPastTheCoordinateRangeSaturate) {
  for (const int Size : {1, 10}) {
    SCOPED_TRACE(Size);
    // A coordinate that wrapped would land at the opposite end of the range with the other sign,
    // which is what the sign checks catch. ExtentOf starts its limits at 2^30 in magnitude, so
    // these extents keep the right sign but not the exact value.
    const Extent Low = ExtentOf(Draw("Hg", INT_MIN, INT_MIN, Size));
    EXPECT_LT(Low.MaxX, 0);
    EXPECT_LT(Low.MaxY, 0);
    const Extent High = ExtentOf(Draw("Hg", INT_MAX, INT_MAX, Size));
    EXPECT_GT(High.MinX, 0);
    EXPECT_GT(High.MinY, 0);
    EXPECT_EQ(High.MaxY, INT_MAX);  // the descender, cut
  }
}

TEST_F(StrokeFontMetrics, SizesOutsideTheRangeAreClamped) {
  EXPECT_EQ(Draw("Hi", 0, 0, 0), Draw("Hi", 0, 0, 1));
  EXPECT_EQ(Draw("Hi", 0, 0, -3), Draw("Hi", 0, 0, 1));
  // Any size above the maximum is treated as 100, so the huge value never enters the arithmetic.
  EXPECT_EQ(Width("Hi", 1000000), Width("Hi", StrokeMaxCharSize));
  EXPECT_EQ(StrokeTextHeight(*Font, 1000000), StrokeTextHeight(*Font, StrokeMaxCharSize));
}

// Plots segments into a character grid, both ends included; anything off the grid is
// shown as '!' in the corner so the picture cannot hide it.
std::vector<std::string> Picture(const std::vector<Segment>& Segments, int W, int H) {
  std::vector<std::string> Grid(H, std::string(W, '.'));
  auto Plot = [&](int X, int Y) {
    if (X >= 0 && X < W && Y >= 0 && Y < H) Grid[Y][X] = '#';
    else Grid[0][0] = '!';
  };
  for (const Segment& S : Segments) {
    int X = S.X1, Y = S.Y1;
    // Bresenham's line with Dy kept negative, so one error term serves all directions. From (0, 0)
    // to (3, 1), Err starts at 2 and the plotted points are (0, 0), (1, 0), (2, 1) and (3, 1).
    const int Dx = std::abs(S.X2 - S.X1), Dy = -std::abs(S.Y2 - S.Y1);
    const int Sx = S.X1 < S.X2 ? 1 : -1, Sy = S.Y1 < S.Y2 ? 1 : -1;
    int Err = Dx + Dy;
    for (;;) {
      Plot(X, Y);
      // Testing after plotting includes the last point, and a segment of zero length still sets
      // one.
      if (X == S.X2 && Y == S.Y2) break;
      // Taken once per step, because both tests must see the error from before either move; a
      // diagonal step passes both.
      const int E2 = 2 * Err;
      if (E2 >= Dy) { Err += Dy; X += Sx; }
      if (E2 <= Dx) { Err += Dx; Y += Sy; }
    }
  }
  return Grid;
}

std::string Show(const std::vector<std::string>& Rows) {
  std::string S;
  for (const std::string& Row : Rows) S += "  " + Row + "\n";
  return S;
}

// The bracket rises above the caps, so the picture starts two rows higher than the text.
TEST_F(StrokeFontMetrics, DrawsBracketAndHiAtSizeOne) {
  // Equal grids also fix the metrics: 29 columns is the width of the string, and 19 rows is a text
  // height of 17 plus the two added on top.
  const std::vector<std::string> Expected = {
      "......#......................",
      ".....#.......................",
      "....#....######.######...##..",
      "...#.......##.....##.....##..",
      "..##.......##.....##.........",
      "..##.......##.....##.........",
      "..##.......##.....##...####..",
      "..##.......##.....##.....##..",
      "..##.......#########.....##..",
      "..##.......##.....##.....##..",
      "..##.......##.....##.....##..",
      "..##.......##.....##.....##..",
      "..##.......##.....##.....##..",
      "..##.......##.....##.....##..",
      "...#.....######.######.######",
      "...##........................",
      "....#........................",
      ".....#.......................",
      "......#......................",
  };
  const std::vector<std::string> Got =
      Picture(Draw("(Hi", 0, 2), Width("(Hi"), StrokeTextHeight(*Font, 1) + 2);
  EXPECT_TRUE(Got == Expected) << "expected:\n" << Show(Expected) << "drawn:\n" << Show(Got);
}

}  // namespace
