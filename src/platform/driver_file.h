// Our graphics driver files: which adapters a file serves, their modes and palette.
// Layout (little-endian), validated completely before anything is used:
//   magic "VLMDRV\r\n", u16 version (1), u16 adapter count (1..16), then per adapter
//   u16 adapter number, u16 mode count (1..16), u16 palette size (2..256),
//   per mode { u16 mode number, u16 width, u16 height, u16 colours },
//   palette size x { u8 red, u8 green, u8 blue },
//   and last a u32 CRC-32 of every byte before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

constexpr std::size_t DriverFileMaxSize = 64 * 1024;
constexpr int DriverMaxDimension = 4096;

enum class DriverStatus {
  Ok,
  NotOurFormat,
  UnsupportedVersion,
  Truncated,
  Malformed,
  BadChecksum,
  NoSuchAdapter,
  NoSuchMode,
};

struct DriverMode {
  int Width;
  int Height;
  int Colors;
  Rgb Palette[256];
};

DriverStatus ParseDriverFile(const uint8_t* Data, std::size_t Size, int Adapter, int Mode,
                             DriverMode& Out);

uint32_t Crc32(const uint8_t* Data, std::size_t Size);
