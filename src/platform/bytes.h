// SPDX-License-Identifier: MIT
// Reading the program's file formats: little-endian numbers and the CRC-32 both
// formats end with (zlib's, so the build's Python tools can write it).
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t ReadLe16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

inline uint32_t ReadLe32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}

uint32_t Crc32(const uint8_t* Data, std::size_t Size);
