// SPDX-License-Identifier: MIT
// The driver file parser on any bytes. On success the mode must be usable and must be
// the one at the file's known offsets; faults of the file as a whole must not depend on
// which adapter and mode are asked for, since the file is validated completely first.
// max_len: 4096, the largest valid file (fuzz/run.sh reads this line)
#include <cstring>

#include "fuzz_support.h"
#include "platform/driver_file.h"

namespace {

using fuzz::Get16;

bool WholeFileFault(DriverStatus Status) {
  return Status != DriverStatus::Ok && Status != DriverStatus::NoSuchAdapter &&
         Status != DriverStatus::NoSuchMode;
}

DriverStatus CheckFile(const uint8_t* Data, std::size_t Size) {
  // The first adapter's number sits at 12 and its first mode record at 18.
  const bool HasFirstMode = Size >= 26;
  const int FirstAdapter = HasFirstMode ? int(Get16(Data + 12)) : -1;
  const int FirstMode = HasFirstMode ? int(Get16(Data + 18)) : -1;
  const struct {
    int Adapter, Mode;
  } Queries[] = {{9, 2}, {FirstAdapter, FirstMode}, {-1, 0}, {FirstAdapter, 65536}};

  DriverStatus First = DriverStatus::Ok;
  for (std::size_t Q = 0; Q < std::size(Queries); ++Q) {
    DriverMode Out;
    std::memset(&Out, 0xA5, sizeof Out);
    const DriverStatus Status = ParseDriverFile(Data, Size, Queries[Q].Adapter, Queries[Q].Mode, Out);
    if (Q == 0) First = Status;
    FUZZ_CHECK(WholeFileFault(Status) == WholeFileFault(First));
    if (WholeFileFault(Status)) FUZZ_CHECK(Status == First);
    if (Queries[Q].Adapter < 0 || Queries[Q].Mode > 65535) FUZZ_CHECK(Status != DriverStatus::Ok);
    if (Status != DriverStatus::Ok) continue;

    FUZZ_CHECK(Out.Width >= 1 && Out.Width <= DriverMaxDimension);
    FUZZ_CHECK(Out.Height >= 1 && Out.Height <= DriverMaxDimension);
    FUZZ_CHECK(Out.Colors >= 2 && Out.Colors <= 256);
    if (Q == 1) {
      const unsigned Modes = Get16(Data + 14), PaletteSize = Get16(Data + 16);
      FUZZ_CHECK(Out.Width == int(Get16(Data + 20)));
      FUZZ_CHECK(Out.Height == int(Get16(Data + 22)));
      FUZZ_CHECK(Out.Colors == int(Get16(Data + 24)));
      FUZZ_CHECK(unsigned(Out.Colors) <= PaletteSize);
      const std::size_t PaletteAt = 18 + 8 * std::size_t(Modes);
      FUZZ_CHECK(PaletteAt + 3 * std::size_t(PaletteSize) + 4 <= Size);
      for (int P = 0; P < Out.Colors; ++P) {
        const uint8_t* C = Data + PaletteAt + 3 * P;
        FUZZ_CHECK(Out.Palette[P].R == C[0] && Out.Palette[P].G == C[1] && Out.Palette[P].B == C[2]);
      }
    }
  }
  return First;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size > DriverFileMaxSize) return -1;  // the program never parses more
  // The checksum is checked last, so only a wrong one hides anything.
  if (CheckFile(Data, Size) == DriverStatus::BadChecksum) {
    const std::vector<uint8_t> Fixed = fuzz::WithFittingChecksum(Data, Size);
    FUZZ_CHECK(CheckFile(Fixed.data(), Fixed.size()) != DriverStatus::BadChecksum);
  }
  return 0;
}
