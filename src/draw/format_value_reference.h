// SPDX-License-Identifier: MIT
// Slow, independent counterpart of FormatValue for tests and fuzzing: the C library
// prints the exact decimal expansion (1100 places cover the smallest subnormal), and
// the rounding is then done on that text.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline std::string FormatValueReference(double Value) {
  std::string Exact(1500, '\0');
  const int Written = std::snprintf(Exact.data(), Exact.size(), "%.1100f", std::fabs(Value));
  Exact.resize(static_cast<std::size_t>(Written));

  const std::size_t Point = Exact.find('.');
  std::string Digits = Exact.substr(0, Point) + Exact.substr(Point + 1);
  const std::size_t IntegerDigits = Exact[0] == '0' ? 0 : Point;
  // Digits kept: three decimals, unless that would exceed eleven significant ones.
  const std::size_t Kept = IntegerDigits + 3 <= 11 ? Point + 3 : 11;

  const bool RoundUp = Digits[Kept] >= '5';
  Digits.resize(Kept);
  if (RoundUp) {
    std::size_t I = Kept;
    while (I > 0 && Digits[I - 1] == '9') Digits[--I] = '0';
    if (I == 0) {
      Digits.insert(Digits.begin(), '1');
    } else {
      ++Digits[I - 1];
    }
  }
  const std::size_t Wanted = Point + 3 + (Digits.size() > Kept ? 1 : 0);
  Digits.append(Wanted - Digits.size(), '0');

  std::string Integer = Digits.substr(0, Digits.size() - 3);
  while (Integer.size() > 1 && Integer[0] == '0') Integer.erase(0, 1);
  std::string Text = (Value < 0 ? "-" : "") + Integer + "." + Digits.substr(Digits.size() - 3);
  if (Text.size() < 5) Text.insert(0, 5 - Text.size(), ' ');
  return Text;
}
