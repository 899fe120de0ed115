// SPDX-License-Identifier: MIT
#include "platform/bytes.h"

#include <array>

namespace {

// Reflected polynomial 0xEDB88320, a byte at a time.
constexpr std::array<uint32_t, 256> CrcTable = [] {
  std::array<uint32_t, 256> Table{};
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t C = I;
    // One step for each of the eight bits: the low bit decides whether the polynomial is folded in
    // after the shift.
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
    Table[I] = C;
  }
  return Table;
}();

}  // namespace

uint32_t Crc32(const uint8_t* Data, std::size_t Size) {
  // Size 0 returns 0: both inversions cancel and Data is not read.
  uint32_t C = 0xFFFFFFFFu;
  for (std::size_t I = 0; I < Size; ++I) C = CrcTable[(C ^ Data[I]) & 0xFF] ^ (C >> 8);
  return C ^ 0xFFFFFFFFu;
}
