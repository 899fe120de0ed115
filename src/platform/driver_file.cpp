// SPDX-License-Identifier: MIT
#include "platform/driver_file.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

// Walks a driver file once from front to back through a bounds-checked reader, copying out the
// wanted mode and palette while checking the other records too. The order of checks decides the
// status: structure first, then the checksum in the last four bytes, then whether the adapter and
// mode exist. Out may be partly filled when a failure is returned.
constexpr char Magic[8] = {'V', 'L', 'M', 'D', 'R', 'V', '\r', '\n'};
constexpr uint16_t Version = 1;
constexpr int MaxAdapters = 16, MaxModes = 16;

struct Reader {
  const uint8_t* Data;
  std::size_t Size;
  std::size_t At;
  // Stays set once a read runs out; such reads give 0, so callers test it after a group of reads
  // and before using the values.
  bool Failed;

  uint16_t U16() {
    if (Size - At < 2) {
      Failed = true;
      return 0;
    }
    const uint16_t Value = ReadLe16(Data + At);
    At += 2;
    return Value;
  }
  uint8_t U8() {
    if (At >= Size) {
      Failed = true;
      return 0;
    }
    return Data[At++];
  }
};

}  // namespace

DriverStatus ParseDriverFile(const uint8_t* Data, std::size_t Size, int Adapter, int Mode,
                             DriverMode& Out) {
  if (Size < sizeof Magic || std::memcmp(Data, Magic, sizeof Magic) != 0) {
    return DriverStatus::NotOurFormat;
  }
  // Magic, version with adapter count, and checksum: 8 + 4 + 4 = 16 bytes, so the first two reads
  // below cannot run out.
  if (Size < sizeof Magic + 4 + 4) return DriverStatus::Truncated;
  const std::size_t Body = Size - 4;
  const uint32_t Stored = ReadLe32(Data + Body);

  Reader In{Data, Body, sizeof Magic, false};
  if (In.U16() != Version) return DriverStatus::UnsupportedVersion;
  const int Adapters = In.U16();
  if (Adapters < 1 || Adapters > MaxAdapters) return DriverStatus::Malformed;

  bool AdapterFound = false, ModeFound = false;
  for (int A = 0; A < Adapters; ++A) {
    const int Number = In.U16(), Modes = In.U16(), PaletteSize = In.U16();
    if (In.Failed) return DriverStatus::Truncated;
    if (Modes < 1 || Modes > MaxModes || PaletteSize < 2 || PaletteSize > 256) {
      return DriverStatus::Malformed;
    }
    const bool Wanted = Number == Adapter;
    AdapterFound = AdapterFound || Wanted;
    int Colors = 0;
    for (int M = 0; M < Modes; ++M) {
      const int ModeNumber = In.U16(), Width = In.U16(), Height = In.U16(), ModeColors = In.U16();
      if (In.Failed) return DriverStatus::Truncated;
      if (Width < 1 || Width > DriverMaxDimension || Height < 1 || Height > DriverMaxDimension ||
          ModeColors < 2 || ModeColors > PaletteSize) {
        return DriverStatus::Malformed;
      }
      if (Wanted && ModeNumber == Mode && !ModeFound) {
        ModeFound = true;
        Out.Width = Width;
        Out.Height = Height;
        Colors = Out.Colors = ModeColors;
      }
    }
    for (int P = 0; P < PaletteSize; ++P) {
      const Rgb Colour{In.U8(), In.U8(), In.U8()};
      // Colors is nonzero only in the record where the mode was found, so a repeated adapter
      // number cannot replace the palette.
      if (Wanted && P < Colors) Out.Palette[P] = Colour;
    }
    if (In.Failed) return DriverStatus::Truncated;
  }
  if (In.At != Body) return DriverStatus::Malformed;
  if (Crc32(Data, Body) != Stored) return DriverStatus::BadChecksum;
  if (!AdapterFound) return DriverStatus::NoSuchAdapter;
  if (!ModeFound) return DriverStatus::NoSuchMode;
  return DriverStatus::Ok;
}
