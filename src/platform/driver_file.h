// SPDX-License-Identifier: MIT
// Our graphics driver files: which adapters a file serves, their modes and palette.
// The format is docs/driver-format.md; a file is validated completely before anything
// of it is used.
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
