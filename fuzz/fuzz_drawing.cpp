// SPDX-License-Identifier: MIT
// Random drawing on the real screen services: every present must say where the frame
// changed. A host compares and puts only inside the rectangles the platform hands to
// Present and those the shown-frame tracker finds there, so each pixel that differs
// from the frame presented before must lie in both, and the tracker must end up
// holding the frame. Each byte starts an operation; op = byte % 8, bytes past the end
// read as 0:
//   0  Line: four coordinates           1  SetColor(next byte)
//   2  SetViewPort: four coordinates, clip when byte & 8
//   3  ClearViewPort                    4  SetTextStyle: triplex when byte & 8, size next byte % 12
//   5  OutTextXY: two coordinates, then a length byte % 24 and that many characters
//   6  console text: a length byte % 24 and that many characters (onto the screen)
//   7  present
// A coordinate is near the screen (one byte, -64 to 701) when byte & 16, else any
// 16-bit value.
// max_len: 512, a long session (fuzz/run.sh reads this line)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/crt.h"
#include "platform/dos_path.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "platform/pixel_layout.h"
#include "platform/screen.h"
#include "platform/shown_frame.h"
#include "platform/text.h"
#include "support/stub_host.h"

namespace {

struct Input {
  const uint8_t* Data;
  std::size_t Size, At;
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
};

std::vector<uint8_t> Before;  // the frame presented before
ShownFrame Shown;
int Presents = 0;

bool InsideAny(const PixelRect* Rects, int Count, int X, int Y) {
  for (int I = 0; I < Count; ++I) {
    if (X >= Rects[I].X1 && X <= Rects[I].X2 && Y >= Rects[I].Y1 && Y <= Rects[I].Y2) return true;
  }
  return false;
}

void CheckPresent(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn) {
  FUZZ_CHECK(Drawn.Count >= 0 && Drawn.Count <= DrawnArea::Capacity);
  uint32_t Packed[256];
  PackPalette(Palette, Colors, {0, 8, 16, 0xFF000000u}, Packed);
  // Few rectangles on odd presents, many cheap ones on even ones: both joinings.
  const ChangeJoining Joining = Presents++ % 2 ? ChangeJoining{4, 4096} : ChangeJoining{1024, 1};
  const ShownFrame::Changes Changes = Shown.Update(Pixels, Packed, Drawn, Joining);
  const std::size_t Count = static_cast<std::size_t>(Width) * Height;
  if (Before.size() != Count) {
    FUZZ_CHECK(Changes.Whole);
  } else {
    FUZZ_CHECK(!Changes.Whole);
    FUZZ_CHECK(Changes.Count <= Joining.MaxRects);
    for (int Y = 0; Y < Height; ++Y) {
      const std::size_t Row = static_cast<std::size_t>(Y) * Width;
      if (std::memcmp(Pixels + Row, Before.data() + Row, static_cast<std::size_t>(Width)) == 0) continue;
      for (int X = 0; X < Width; ++X) {
        const std::size_t I = Row + X;
        if (Pixels[I] == Before[I]) continue;
        FUZZ_CHECK(InsideAny(Drawn.Rects, Drawn.Count, X, Y));
        FUZZ_CHECK(InsideAny(Changes.Rects, Changes.Count, X, Y));
      }
    }
  }
  FUZZ_CHECK(std::memcmp(Shown.Pixels(), Pixels, Count) == 0);
  Before.assign(Pixels, Pixels + Count);
}

struct HostExit {};

// A display whose screen checks every present; no keys, no waiting.
const HostInterface DrawingHost = StubHost{
    .Name = "fuzz-drawing",
    .OpenScreen = [](int Width, int Height, const char*) {
      return Shown.Open(Width, Height) ? ScreenOpening::Opened : ScreenOpening::Refused;
    },
    .Present = CheckPresent,
    .CloseScreen = [] { Shown.Close(); },
    .Exit = [](int) { throw HostExit{}; },
};

int16_t Coordinate(Input& In, uint8_t Op) {
  if (Op & 16) return static_cast<int16_t>(In.Byte() * 3 - 64);
  const uint8_t Low = In.Byte();
  return static_cast<int16_t>(Low | (In.Byte() << 8));
}

std::string Text(Input& In) {
  std::string Chars;
  for (int Length = In.Byte() % 24; Length > 0; --Length) {
    const char C = static_cast<char>(In.Byte());
    if (C != '\0') Chars += C;
  }
  return Chars;
}

void Step(Input& In) {
  const uint8_t Op = In.Byte();
  switch (Op % 8) {
    case 0: {
      const int16_t X1 = Coordinate(In, Op), Y1 = Coordinate(In, Op);
      const int16_t X2 = Coordinate(In, Op), Y2 = Coordinate(In, Op);
      Line(X1, Y1, X2, Y2);
      break;
    }
    case 1: SetColor(In.Byte()); break;
    case 2: {
      const int16_t X1 = Coordinate(In, Op), Y1 = Coordinate(In, Op);
      const int16_t X2 = Coordinate(In, Op), Y2 = Coordinate(In, Op);
      SetViewPort(X1, Y1, X2, Y2, (Op & 8) != 0);
      break;
    }
    case 3: ClearViewPort(); break;
    case 4: {
      const uint16_t Size = In.Byte() % 12;
      SetTextStyle((Op & 8) ? TriplexFont : DefaultFont, HorizDir, Size);
      break;
    }
    case 5: {
      const int16_t X = Coordinate(In, Op), Y = Coordinate(In, Op);
      OutTextXY(X, Y, Text(In).c_str());
      break;
    }
    case 6: ConsoleWrite(Text(In).c_str()); break;
    case 7: PresentScreen(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  SetDataDrive(VELMORA_DATA_DIR);
  UseHost(DrawingHost);
  StartGraph();
  StartConsole();
  Before.clear();
  int16_t Driver = DetectDriver, Mode = 0;
  InitGraph(Driver, Mode, "P:\\Graph");
  FUZZ_CHECK(Driver == VGA);
  PresentScreen();
  Input In{Data, Size, 0};
  try {
    while (In.At < In.Size) Step(In);
    PresentScreen();
  } catch (const HostExit&) {
  }
  CloseGraph();
  return 0;
}
