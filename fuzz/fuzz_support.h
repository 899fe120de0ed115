// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/bytes.h"

#define FUZZ_CHECK(Condition)                                                           \
  do {                                                                                  \
    if (!(Condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__,       \
                   #Condition);                                                         \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace fuzz {

// Both file formats end in a CRC-32 of everything before it. Random mutations almost
// never keep it right, so an input with a wrong one is tried again with one that fits.
inline std::vector<uint8_t> WithFittingChecksum(const uint8_t* Data, std::size_t Size) {
  std::vector<uint8_t> Fixed(Data, Data + Size);
  if (Size >= 4) {
    const uint32_t Crc = ::Crc32(Data, Size - 4);
    for (int I = 0; I < 4; ++I) Fixed[Size - 4 + I] = static_cast<uint8_t>(Crc >> (8 * I));
  }
  return Fixed;
}

inline unsigned Get16(const uint8_t* P) { return ReadLe16(P); }
inline uint32_t Get32(const uint8_t* P) { return ReadLe32(P); }

}  // namespace fuzz
