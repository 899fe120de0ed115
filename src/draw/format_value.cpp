// SPDX-License-Identifier: MIT
#include "draw/format_value.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int KeptDecimals = 3;
constexpr int SignificantDigits = 11;
constexpr std::size_t FieldWidth = 5;

constexpr uint64_t PowerOfTen(int Exponent) {
  uint64_t Result = 1;
  for (int I = 0; I < Exponent; ++I) Result *= 10;
  return Result;
}

int DigitCount(uint64_t Number) {
  int Count = 1;
  while (Number >= 10) {
    Number /= 10;
    ++Count;
  }
  return Count;
}

// round(Numerator / 2^Shift), halves up. Numerator stays below 2^63, so adding the
// half never overflows, and from a shift of 64 on the quotient is below one half.
uint64_t ShiftRounded(uint64_t Numerator, int Shift) {
  if (Shift <= 0) return Numerator << -Shift;
  if (Shift >= 64) return 0;
  return (Numerator + (uint64_t{1} << (Shift - 1))) >> Shift;
}

// Writes Kept followed by TrailingZeros zeros, with the point before the last three
// digits and at least one digit before the point.
void Emit(bool Negative, uint64_t Kept, int TrailingZeros, ValueText& Buffer) {
  char KeptDigits[20];
  int KeptCount = 0;
  do {
    KeptDigits[KeptCount++] = static_cast<char>('0' + Kept % 10);
    Kept /= 10;
  } while (Kept != 0);

  const int Total = KeptCount + TrailingZeros;
  const int LeadingZeros = Total < KeptDecimals + 1 ? KeptDecimals + 1 - Total : 0;
  const int PointBefore = LeadingZeros + Total - KeptDecimals;

  char* Out = Buffer.Chars;
  if (Negative) *Out++ = '-';
  int Position = 0;
  auto Put = [&](char Digit) {
    if (Position++ == PointBefore) *Out++ = '.';
    *Out++ = Digit;
  };
  for (int I = 0; I < LeadingZeros; ++I) Put('0');
  for (int I = KeptCount - 1; I >= 0; --I) Put(KeptDigits[I]);
  for (int I = 0; I < TrailingZeros; ++I) Put('0');
  Buffer.Length = static_cast<uint16_t>(Out - Buffer.Chars);
}

// Integers from 2^52 up: the exact decimal digits of Mantissa * 2^Exponent, rounded
// at the eleventh significant digit. Everything past that digit is integral, so the
// twelfth digit alone decides the rounding.
void EmitLargeInteger(bool Negative, uint64_t Mantissa, int Exponent, ValueText& Buffer) {
  constexpr int LimbCount = 34;  // 53 + 971 bits
  uint32_t Limbs[LimbCount] = {};
  const int LimbShift = Exponent / 32;
  const int BitShift = Exponent % 32;
  const uint64_t Low = Mantissa << BitShift;
  const uint64_t High = BitShift == 0 ? 0 : Mantissa >> (64 - BitShift);
  Limbs[LimbShift] = static_cast<uint32_t>(Low);
  Limbs[LimbShift + 1] = static_cast<uint32_t>(Low >> 32);
  if (LimbShift + 2 < LimbCount) Limbs[LimbShift + 2] = static_cast<uint32_t>(High);
  int Used = LimbCount;
  while (Used > 0 && Limbs[Used - 1] == 0) --Used;

  // Base 10^9 chunks, least significant first.
  constexpr uint32_t ChunkBase = 1000000000;
  uint32_t Chunks[36];
  int ChunkCount = 0;
  while (Used > 0) {
    uint64_t Remainder = 0;
    for (int I = Used - 1; I >= 0; --I) {
      const uint64_t Current = (Remainder << 32) | Limbs[I];
      Limbs[I] = static_cast<uint32_t>(Current / ChunkBase);
      Remainder = Current % ChunkBase;
    }
    Chunks[ChunkCount++] = static_cast<uint32_t>(Remainder);
    while (Used > 0 && Limbs[Used - 1] == 0) --Used;
  }

  // Only the leading twelve digits matter; they span at most three chunks.
  uint64_t Leading = 0;
  int LeadingCount = 0;
  int Digits = DigitCount(Chunks[ChunkCount - 1]) + 9 * (ChunkCount - 1);
  for (int I = ChunkCount - 1; I >= 0 && LeadingCount < SignificantDigits + 1; --I) {
    const int Width = I == ChunkCount - 1 ? DigitCount(Chunks[I]) : 9;
    for (int D = Width - 1; D >= 0 && LeadingCount < SignificantDigits + 1; --D) {
      Leading = Leading * 10 + static_cast<uint32_t>(Chunks[I] / PowerOfTen(D) % 10);
      ++LeadingCount;
    }
  }
  uint64_t Kept = Leading / 10 + (Leading % 10 >= 5 ? 1 : 0);
  Emit(Negative, Kept, Digits - SignificantDigits + KeptDecimals, Buffer);
}

void EmitNonFinite(Real Value, ValueText& Buffer) {
  const char* Text = std::isnan(Value) ? "nan" : (Value < 0 ? "-inf" : "inf");
  Buffer.Length = static_cast<uint16_t>(std::strlen(Text));
  std::memcpy(Buffer.Chars, Text, Buffer.Length);
}

void AlignRight(ValueText& Buffer) {
  if (Buffer.Length < FieldWidth) {
    const std::size_t Pad = FieldWidth - Buffer.Length;
    std::memmove(Buffer.Chars + Pad, Buffer.Chars, Buffer.Length);
    std::memset(Buffer.Chars, ' ', Pad);
    Buffer.Length = static_cast<uint16_t>(FieldWidth);
  }
  Buffer.Chars[Buffer.Length] = '\0';
}

}  // namespace

std::string_view FormatValue(Real Value, ValueText& Buffer) {
  if (!std::isfinite(Value)) {
    EmitNonFinite(Value, Buffer);
  } else {
    // -0.0 compares equal to zero and so prints without a sign.
    const bool Negative = Value < 0;
    uint64_t Bits = 0;
    std::memcpy(&Bits, &Value, sizeof Bits);
    const int BiasedExponent = static_cast<int>((Bits >> 52) & 0x7ff);
    const uint64_t Fraction = Bits & ((uint64_t{1} << 52) - 1);
    const uint64_t Mantissa = BiasedExponent == 0 ? Fraction : Fraction | (uint64_t{1} << 52);
    const int Exponent = (BiasedExponent == 0 ? 1 : BiasedExponent) - 1075;

    if (std::fabs(Value) < 1e8) {
      // At most eleven digits in all, so three decimals are kept and Mantissa * 1000
      // (below 2^63) can be rounded exactly by a shift.
      Emit(Negative, ShiftRounded(Mantissa * 1000, -Exponent), 0, Buffer);
    } else if (Exponent >= 0) {
      EmitLargeInteger(Negative, Mantissa, Exponent, Buffer);
    } else {
      // Between 10^8 and 2^52: 9 to 16 integer digits, the integer part fits a word.
      const int Shift = -Exponent;
      const uint64_t IntegerPart = Mantissa >> Shift;
      const int Position = DigitCount(IntegerPart) - SignificantDigits;
      uint64_t Kept;
      if (Position < 0) {
        Kept = ShiftRounded(Mantissa * PowerOfTen(-Position), Shift);
      } else if (Position == 0) {
        Kept = IntegerPart + ((Mantissa >> (Shift - 1)) & 1);
      } else {
        // The dropped part is the integer remainder plus a fraction below one, and
        // the half of 10^Position is integral, so the fraction cannot tip it.
        const uint64_t Unit = PowerOfTen(Position);
        Kept = IntegerPart / Unit + (IntegerPart % Unit >= Unit / 2 ? 1 : 0);
      }
      Emit(Negative, Kept, Position + KeptDecimals, Buffer);
    }
  }
  AlignRight(Buffer);
  return std::string_view(Buffer.Chars, Buffer.Length);
}
