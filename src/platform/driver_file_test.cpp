// SPDX-License-Identifier: MIT
#include "platform/driver_file.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include "support/test_kit.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks ParseDriverFile in two ways: against the built driver files, and against files made here
// by a separate writer that can also write false counts. DriverContents describes a file, Write
// turns it into bytes with a matching checksum and can report where its sections begin, and Cut
// and Flip damage a copy at those places. The default contents hold adapter 9 with modes 0 to 2,
// and the table of broken files asks for its mode 2.
const char* StatusName(DriverStatus S) {
  switch (S) {
    case DriverStatus::Ok: return "Ok";
    case DriverStatus::NotOurFormat: return "NotOurFormat";
    case DriverStatus::UnsupportedVersion: return "UnsupportedVersion";
    case DriverStatus::Truncated: return "Truncated";
    case DriverStatus::Malformed: return "Malformed";
    case DriverStatus::BadChecksum: return "BadChecksum";
    case DriverStatus::NoSuchAdapter: return "NoSuchAdapter";
    case DriverStatus::NoSuchMode: return "NoSuchMode";
  }
  return "?";
}

// Without Out the result goes to a scratch mode, for tests that look only at the status.
DriverStatus Parse(const Bytes& File, int Adapter, int Mode, DriverMode* Out = nullptr) {
  DriverMode Scratch{};
  return ParseDriverFile(File.data(), File.size(), Adapter, Mode, Out ? *Out : Scratch);
}

// --- A writer for the layout documented in driver_file.h -------------------------

struct ModeEntry {
  uint16_t Number, Width, Height, Colors;
};

// The two optional counts change only the number written in the record; the modes and colours that
// follow are still the real ones. That is how a record can claim 65535 modes and hold three.
struct AdapterEntry {
  uint16_t Number;
  std::vector<ModeEntry> Modes;
  std::vector<Rgb> Palette;
  // Counts written in place of the real ones, for files that lie about their size.
  std::optional<uint16_t> ModeCount, PaletteSize;
};

// In the index, bit 0 adds 170 of blue, bit 1 of green and bit 2 of red; bit 3 adds 85 to all
// three. So 9 is {85, 85, 255}. Entry 6 is the exception: its green is 85 rather than 170.
const std::vector<Rgb> Colour16 = {
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};
// Two entries is the smallest palette the parser accepts.
const std::vector<Rgb> Mono = {{0, 0, 0}, {255, 255, 255}};

// The two empty braces at the end leave the count overrides unset, so the true sizes are written.
AdapterEntry VgaAdapter() {
  return {9, {{0, 640, 200, 16}, {1, 640, 350, 16}, {2, 640, 480, 16}}, Colour16, {}, {}};
}

// The defaults make a valid file, so a test changes just the one thing it is about.
struct DriverContents {
  uint16_t Version = 1;
  std::vector<AdapterEntry> Adapters = {VgaAdapter()};
  std::optional<uint16_t> AdapterCount;
  Bytes Extra;  // between the last palette and the checksum
};

// Where the sections of a written file begin.
struct Layout {
  // For the default contents these are 8, 12, 18, 42 and 90: a 4-byte header, a 6-byte adapter
  // record, three modes of 8 bytes and 16 colours of 3. With the checksum the file is 94 bytes.
  std::size_t Header, FirstAdapter, FirstModes, FirstPalette, Checksum;
};

// Low byte first, as the parser reads it: 640, which is 0x0280, becomes 80 02.
void PutU16(Bytes& Out, uint16_t V) {
  Out.push_back(static_cast<uint8_t>(V & 0xFF));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}

Bytes Write(const DriverContents& Contents, Layout* Where = nullptr) {
  Layout L{};
  Bytes Out = {'V', 'L', 'M', 'D', 'R', 'V', '\r', '\n'};
  L.Header = Out.size();
  PutU16(Out, Contents.Version);
  PutU16(Out, Contents.AdapterCount.value_or(static_cast<uint16_t>(Contents.Adapters.size())));
  for (std::size_t A = 0; A < Contents.Adapters.size(); ++A) {
    const AdapterEntry& Adapter = Contents.Adapters[A];
    // The section offsets describe the first adapter only; with no adapters they stay 0.
    if (A == 0) L.FirstAdapter = Out.size();
    PutU16(Out, Adapter.Number);
    PutU16(Out, Adapter.ModeCount.value_or(static_cast<uint16_t>(Adapter.Modes.size())));
    PutU16(Out, Adapter.PaletteSize.value_or(static_cast<uint16_t>(Adapter.Palette.size())));
    if (A == 0) L.FirstModes = Out.size();
    for (const ModeEntry& M : Adapter.Modes) {
      PutU16(Out, M.Number);
      PutU16(Out, M.Width);
      PutU16(Out, M.Height);
      PutU16(Out, M.Colors);
    }
    if (A == 0) L.FirstPalette = Out.size();
    for (const Rgb& C : Adapter.Palette) Out.insert(Out.end(), {C.R, C.G, C.B});
  }
  Out.insert(Out.end(), Contents.Extra.begin(), Contents.Extra.end());
  L.Checksum = Out.size();
  // Taken after everything else is written, false counts and Extra included. A malformed file
  // therefore still has a matching checksum, and its refusal has to come from the structure
  // checks.
  const uint32_t Crc = Crc32(Out.data(), Out.size());
  for (int Shift = 0; Shift < 32; Shift += 8) Out.push_back(static_cast<uint8_t>(Crc >> Shift));
  if (Where) *Where = L;
  return Out;
}

// File is a copy, so the caller's good file stays whole for the next variant. The same holds for
// Flip.
Bytes Cut(Bytes File, std::size_t Length) {
  File.resize(Length);
  return File;
}

// Changes the lowest bit of one byte, which CRC-32 always detects. At must lie inside the file.
Bytes Flip(Bytes File, std::size_t At) {
  File[At] ^= 0x01;
  return File;
}

// --- The built files -------------------------------------------------------------

const Bytes& BuiltFile(const char* Name) {
  // The returned reference points into this vector, and adding another file may move its elements.
  // Use it before asking for a file that is not cached yet.
  static std::vector<std::pair<std::string, Bytes>> Cache;
  for (const auto& [Key, Data] : Cache) {
    if (Key == Name) return Data;
  }
  Cache.emplace_back(Name, ReadFile(std::string(VELMORA_GRAPH_DIR "/") + Name));
  return Cache.back().second;
}

TEST(DriverFileBuilt, EgaVgaServesVgaInItsHighMode) {
  const Bytes& File = BuiltFile("EGAVGA.BGI");
  ASSERT_FALSE(File.empty()) << "missing " VELMORA_GRAPH_DIR "/EGAVGA.BGI";
  DriverMode Mode{};
  // An assertion rather than an expectation, since the fields below mean nothing unless the parse
  // succeeded.
  ASSERT_EQ(Parse(File, 9, 2, &Mode), DriverStatus::Ok);
  EXPECT_EQ(Mode.Width, 640);
  EXPECT_EQ(Mode.Height, 480);
  EXPECT_EQ(Mode.Colors, 16);
  const struct {
    int Index;
    Rgb Colour;
  } Entries[] = {{0, {0, 0, 0}}, {1, {0, 0, 170}}, {6, {170, 85, 0}}, {7, {170, 170, 170}},
                 {8, {85, 85, 85}}, {15, {255, 255, 255}}};
  for (const auto& E : Entries) {
    const Rgb& C = Mode.Palette[E.Index];
    // int{} makes the channels print as numbers; a uint8_t would be streamed as a character.
    EXPECT_TRUE(C.R == E.Colour.R && C.G == E.Colour.G && C.B == E.Colour.B)
        << "entry " << E.Index << " is " << int{C.R} << "," << int{C.G} << "," << int{C.B};
  }
}

TEST(DriverFileBuilt, OtherAdaptersAndModes) {
  // The zeros in the refused rows are placeholders: sizes are compared only when both the expected
  // and the actual status are Ok.
  const struct {
    const char* File;
    int Adapter, ModeNumber;
    DriverStatus Status;
    int Width, Height, Colors;
  } Cases[] = {
      {"EGAVGA.BGI", 9, 0, DriverStatus::Ok, 640, 200, 16},
      {"EGAVGA.BGI", 3, 1, DriverStatus::Ok, 640, 350, 16},
      {"EGAVGA.BGI", 4, 1, DriverStatus::Ok, 640, 350, 4},
      {"EGAVGA.BGI", 9, 3, DriverStatus::NoSuchMode, 0, 0, 0},
      {"EGAVGA.BGI", 7, 0, DriverStatus::NoSuchAdapter, 0, 0, 0},
      {"HERC.BGI", 9, 2, DriverStatus::NoSuchAdapter, 0, 0, 0},
      {"HERC.BGI", 7, 0, DriverStatus::Ok, 720, 348, 2},
      {"CGA.BGI", 9, 2, DriverStatus::NoSuchAdapter, 0, 0, 0},
      {"PC3270.BGI", 9, 2, DriverStatus::NoSuchAdapter, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    const Bytes& File = BuiltFile(C.File);
    ASSERT_FALSE(File.empty()) << C.File;
    DriverMode Mode{};
    const DriverStatus Got = Parse(File, C.Adapter, C.ModeNumber, &Mode);
    EXPECT_EQ(Got, C.Status) << C.File << " adapter " << C.Adapter << " mode " << C.ModeNumber
                             << ": " << StatusName(Got);
    if (Got == DriverStatus::Ok && C.Status == DriverStatus::Ok) {
      EXPECT_EQ(Mode.Width, C.Width) << C.File;
      EXPECT_EQ(Mode.Height, C.Height) << C.File;
      EXPECT_EQ(Mode.Colors, C.Colors) << C.File;
    }
  }
}

// The tool that writes the files and the layout in the header agree byte for byte.
TEST(DriverFileBuilt, EgaVgaIsExactlyTheDocumentedLayout) {
  // Adapters, modes and colours must be listed in the order they have in the built file, and any
  // change to that file has to be repeated here. The records take 70, 70, 20 and 78 bytes; with
  // the 12 bytes before them and the checksum that makes 254.
  DriverContents Contents;
  Contents.Adapters = {
      {3, {{0, 640, 200, 16}, {1, 640, 350, 16}}, Colour16, {}, {}},
      {4, {{0, 640, 200, 16}, {1, 640, 350, 4}}, Colour16, {}, {}},
      {5, {{3, 640, 350, 2}}, Mono, {}, {}},
      VgaAdapter(),
  };
  EXPECT_TRUE(Write(Contents) == BuiltFile("EGAVGA.BGI"));
}

TEST(DriverFileBuilt, EveryShortenedCopyIsRefused) {
  const Bytes& File = BuiltFile("EGAVGA.BGI");
  // With an empty file the loop below would not run once and the test would pass without checking
  // anything.
  ASSERT_GT(File.size(), 16u);
  for (std::size_t Length = 0; Length < File.size(); ++Length) {
    // From 8 bytes on the magic is whole. The parser then takes the last four bytes left as the
    // checksum, so the records run out before the checksum is compared, and the answer is
    // Truncated rather than BadChecksum.
    const DriverStatus Want = Length < 8 ? DriverStatus::NotOurFormat : DriverStatus::Truncated;
    const DriverStatus Got = Parse(Cut(File, Length), 9, 2);
    EXPECT_EQ(Got, Want) << "first " << Length << " bytes: " << StatusName(Got);
  }
}

// Write and the parser share Crc32, so an error in it would cancel out between them. The published
// check value for these nine digits pins it independently.
TEST(DriverFileCrc, StandardCheckValue) {
  const uint8_t Digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(Digits, sizeof Digits), 0xCBF43926u);
  EXPECT_EQ(Crc32(Digits, 0), 0u);
}

// --- Broken and borderline files -------------------------------------------------

struct Variant {
  // Make builds the bytes only when the loop at the end calls it. The variants that capture use
  // Good and L by reference, so both must outlive the table.
  const char* Name;
  std::function<Bytes()> Make;
  DriverStatus Status;
};

// Change runs before the file is written, so the checksum covers the altered record.
DriverContents WithAdapter(const std::function<void(AdapterEntry&)>& Change) {
  DriverContents Contents;
  Change(Contents.Adapters[0]);
  return Contents;
}

// The channel is one byte, so in Grey(257) the last entry wraps to 0. That variant depends only on
// the number of entries.
std::vector<Rgb> Grey(int Count) {
  std::vector<Rgb> P;
  for (int I = 0; I < Count; ++I) {
    const auto V = static_cast<uint8_t>(I);
    P.push_back({V, V, V});
  }
  return P;
}

TEST(DriverFileParse, BrokenAndBorderlineFiles) {
  Layout L{};
  // Write fills L here, before the cut and flip variants use its offsets. Flipping the low byte of
  // the first width, for instance, turns 640 into 641, still an allowed size, so only the checksum
  // can notice.
  const Bytes Good = Write(DriverContents{}, &L);
  using S = DriverStatus;
  const Variant Variants[] = {
      {"the good file", [&] { return Good; }, S::Ok},
      {"empty", [] { return Bytes{}; }, S::NotOurFormat},
      {"bad magic", [&] { return Flip(Good, 0); }, S::NotOurFormat},
      {"magic without its line end", [&] { return Flip(Good, 7); }, S::NotOurFormat},
      {"cut inside the magic", [&] { return Cut(Good, 5); }, S::NotOurFormat},
      {"cut after the magic", [&] { return Cut(Good, L.Header); }, S::Truncated},
      {"cut inside the header", [&] { return Cut(Good, L.Header + 3); }, S::Truncated},
      {"cut after the header", [&] { return Cut(Good, L.FirstAdapter); }, S::Truncated},
      {"cut inside the adapter record", [&] { return Cut(Good, L.FirstAdapter + 4); }, S::Truncated},
      {"cut after the adapter record", [&] { return Cut(Good, L.FirstModes); }, S::Truncated},
      {"cut inside the modes", [&] { return Cut(Good, L.FirstModes + 11); }, S::Truncated},
      {"cut after the modes", [&] { return Cut(Good, L.FirstPalette); }, S::Truncated},
      {"cut inside the palette", [&] { return Cut(Good, L.FirstPalette + 20); }, S::Truncated},
      {"cut before the checksum", [&] { return Cut(Good, L.Checksum); }, S::Truncated},
      {"cut inside the checksum", [&] { return Cut(Good, L.Checksum + 3); }, S::Truncated},
      {"version 0", [] { DriverContents D; D.Version = 0; return Write(D); }, S::UnsupportedVersion},
      {"version 2", [] { DriverContents D; D.Version = 2; return Write(D); }, S::UnsupportedVersion},
      {"version 257", [] { DriverContents D; D.Version = 257; return Write(D); }, S::UnsupportedVersion},
      {"bad checksum", [&] { return Flip(Good, L.Checksum); }, S::BadChecksum},
      {"changed palette byte", [&] { return Flip(Good, L.FirstPalette + 7); }, S::BadChecksum},
      {"changed width", [&] { return Flip(Good, L.FirstModes + 2); }, S::BadChecksum},
      {"zero adapters", [] { DriverContents D; D.Adapters.clear(); return Write(D); }, S::Malformed},
      {"17 adapters",
       [] {
         DriverContents D;
         // One more than the parser's limit of 16. The count is refused before any adapter record
         // is read.
         D.Adapters.assign(17, VgaAdapter());
         return Write(D);
       },
       S::Malformed},
      {"adapter count 65535",
       [] { DriverContents D; D.AdapterCount = 65535; return Write(D); }, S::Malformed},
      {"one adapter more than written",
       [] { DriverContents D; D.AdapterCount = 2; return Write(D); }, S::Truncated},
      {"zero modes", [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes.clear(); })); },
       S::Malformed},
      {"17 modes",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes.assign(17, {2, 640, 480, 16}); })); },
       S::Malformed},
      {"mode count 65535",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.ModeCount = 65535; })); },
       S::Malformed},
      {"palette of 1",
       [] {
         return Write(WithAdapter([](AdapterEntry& A) {
           // Two colours is the least a mode may have, but the palette size is refused before the
           // modes are read.
           A.Modes = {{2, 640, 480, 2}};
           A.Palette = Grey(1);
         }));
       },
       S::Malformed},
      {"palette of 257",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Palette = Grey(257); })); },
       S::Malformed},
      {"palette size 65535",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.PaletteSize = 65535; })); },
       S::Malformed},
      {"width 0",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Width = 0; })); }, S::Malformed},
      {"width 4097",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Width = 4097; })); },
       S::Malformed},
      {"width 65535",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Width = 65535; })); },
       S::Malformed},
      {"height 0",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Height = 0; })); }, S::Malformed},
      {"height 4097",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Height = 4097; })); },
       S::Malformed},
      // A mode nobody asks for is checked as well.
      {"another mode's width 65535",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[0].Width = 65535; })); },
       S::Malformed},
      {"one colour",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Colors = 1; })); }, S::Malformed},
      {"more colours than the palette",
       [] { return Write(WithAdapter([](AdapterEntry& A) { A.Modes[2].Colors = 17; })); },
       S::Malformed},
      {"trailing bytes before the checksum",
       [] { DriverContents D; D.Extra = {0, 0}; return Write(D); }, S::Malformed},
      {"trailing bytes after the checksum",
       [&] {
         Bytes B = Good;
         // The parser takes the last four bytes as the checksum, here the added zeros. The real
         // checksum then counts as part of the body and is left over after the last record, which
         // is Malformed before any checksum is compared.
         B.insert(B.end(), {0, 0, 0, 0});
         return B;
       },
       S::Malformed},
      {"largest sizes allowed",
       [] {
         // Every limit at once: 16 adapters, 16 modes, a palette of 256 and a mode of 4096 by 4096
         // in 256 colours. The wanted mode comes last, behind fifteen of the smallest allowed, 1
         // by 1 in 2 colours.
         DriverContents D;
         D.Adapters.assign(16, VgaAdapter());
         D.Adapters[0].Number = 9;
         // Numbers 101 to 115, so adapter 9 occurs once.
         for (int I = 1; I < 16; ++I) D.Adapters[I].Number = static_cast<uint16_t>(100 + I);
         D.Adapters[0].Palette = Grey(256);
         D.Adapters[0].Modes.assign(15, {7, 1, 1, 2});
         D.Adapters[0].Modes.push_back({2, 4096, 4096, 256});
         return Write(D);
       },
       S::Ok},
      {"no such adapter",
       [] { DriverContents D; D.Adapters[0].Number = 3; return Write(D); }, S::NoSuchAdapter},
      {"no such mode",
       [] { DriverContents D; D.Adapters[0].Modes.pop_back(); return Write(D); }, S::NoSuchMode},
      // The whole file is checked before the adapter is looked for.
      {"bad checksum, no such adapter",
       [] {
         DriverContents D;
         D.Adapters[0].Number = 3;
         // This file needs its own offsets; L describes the good file.
         Layout Where{};
         Bytes B = Write(D, &Where);
         return Flip(B, Where.Checksum);
       },
       S::BadChecksum},
      {"malformed second adapter",
       [] {
         DriverContents D;
         // The wanted adapter comes first and has been read in full when the bad height turns up
         // in the second. The file must be refused all the same.
         D.Adapters.push_back(VgaAdapter());
         D.Adapters[1].Number = 3;
         D.Adapters[1].Modes[0].Height = 0;
         return Write(D);
       },
       S::Malformed},
  };
  for (const Variant& V : Variants) {
    const DriverStatus Got = Parse(V.Make(), 9, 2);
    EXPECT_EQ(Got, V.Status) << V.Name << ": got " << StatusName(Got) << ", want "
                             << StatusName(V.Status);
  }
}

// All three adapters have a mode 2, so going by the mode number alone would give a width of 320
// from the first.
TEST(DriverFileParse, TakesTheWantedAdaptersModeAndPalette) {
  DriverContents Contents;
  Contents.Adapters = {
      {3, {{2, 320, 200, 4}}, Grey(4), {}, {}},
      {9, {{1, 800, 600, 4}, {2, 1024, 768, 8}}, Grey(8), {}, {}},
      {5, {{2, 100, 100, 2}}, Mono, {}, {}},
  };
  // Without this the first four greys would be the same in adapters 3 and 9, and a palette taken
  // from the wrong one would pass for those entries.
  for (Rgb& C : Contents.Adapters[1].Palette) C.B = 99;
  DriverMode Mode{};
  ASSERT_EQ(Parse(Write(Contents), 9, 2, &Mode), DriverStatus::Ok);
  EXPECT_EQ(Mode.Width, 1024);
  EXPECT_EQ(Mode.Height, 768);
  EXPECT_EQ(Mode.Colors, 8);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(Mode.Palette[I].R, I) << I;
    EXPECT_EQ(Mode.Palette[I].B, 99) << I;
  }
  // Mode still holds the result for adapter 9. A blue of 3 instead of 99 shows that the palette
  // was replaced along with the size.
  ASSERT_EQ(Parse(Write(Contents), 3, 2, &Mode), DriverStatus::Ok);
  EXPECT_EQ(Mode.Width, 320);
  EXPECT_EQ(Mode.Colors, 4);
  EXPECT_EQ(Mode.Palette[3].B, 3);
}

}  // namespace
