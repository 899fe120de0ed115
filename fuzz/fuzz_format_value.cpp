// SPDX-License-Identifier: MIT
// FormatValue against its slow exact reference. Input: 8 bytes, a double's bit pattern
// (little-endian); optionally 10 more that build a value on a rounding boundary:
// 8 bytes N, 1 byte K, 1 byte J give ((N mod 10^11) * 10 + 5) * 10^(K mod 7) * 2^(J - 128),
// the middle between two results where the eleventh significant digit or the third
// decimal decides. Each value is tried with its neighbours and its negation.
// max_len: 18, the value and its boundary bytes (fuzz/run.sh reads this line)
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "draw/format_value.h"
#include "draw/format_value_reference.h"
#include "fuzz_support.h"

namespace {

void CheckValue(double Value) {
  ValueText Buffer;
  std::memset(&Buffer, 0x5A, sizeof Buffer);
  const std::string_view Text = FormatValue(Value, Buffer);
  FUZZ_CHECK(Text.data() == Buffer.Chars && Text.size() == Buffer.Length);
  FUZZ_CHECK(Buffer.Length < ValueTextCapacity && Buffer.Chars[Buffer.Length] == '\0');
  if (!std::isfinite(Value)) return;
  const std::string Expected = FormatValueReference(Value);
  if (Text != Expected) {
    std::fprintf(stderr, "FormatValue(%a) = \"%.*s\", exactly: \"%s\"\n", Value, int(Text.size()),
                 Text.data(), Expected.c_str());
    std::abort();
  }
}

void CheckAround(double Value) {
  for (const double V : {Value, std::nextafter(Value, HUGE_VAL), std::nextafter(Value, -HUGE_VAL)}) {
    CheckValue(V);
    CheckValue(-V);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size < 8) return -1;
  uint64_t Bits = 0;
  std::memcpy(&Bits, Data, 8);
  CheckAround(std::bit_cast<double>(Bits));
  if (Size >= 18) {
    uint64_t N = 0;
    std::memcpy(&N, Data + 8, 8);
    uint64_t Middle = (N % 100000000000u) * 10 + 5;
    for (int K = 0; K < Data[16] % 7; ++K) Middle *= 10;
    CheckAround(std::ldexp(double(Middle), int(Data[17]) - 128));
  }
  return 0;
}
