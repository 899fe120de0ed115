// SPDX-License-Identifier: MIT
#include "platform/text_input.h"

void DeliverUtf8(const char* Text, std::size_t Length, const HostEventSink& Sink) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
  std::size_t I = 0;
  while (I < Length) {
    const unsigned Lead = Bytes[I];
    int More;
    char32_t Code, Least;
    if (Lead < 0x80) {
      More = 0, Code = Lead, Least = 0;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
      More = 1, Code = Lead & 0x1F, Least = 0x80;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      More = 2, Code = Lead & 0x0F, Least = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      More = 3, Code = Lead & 0x07, Least = 0x10000;
    } else {
      ++I;  // a stray continuation byte, or a lead that can only start an overlong form
      continue;
    }
    if (Length - I - 1 < static_cast<std::size_t>(More)) {
      ++I;
      continue;
    }
    int Taken = 0;
    while (Taken < More && (Bytes[I + 1 + Taken] & 0xC0) == 0x80) {
      Code = (Code << 6) | (Bytes[I + 1 + Taken] & 0x3F);
      ++Taken;
    }
    if (Taken < More || Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
      ++I;  // resynchronise on the next byte
      continue;
    }
    I += 1 + static_cast<std::size_t>(More);
    Sink.Character(Code);
  }
}

void DeliverUtf16(const char16_t* Units, std::size_t Length, char16_t& Pending, const HostEventSink& Sink) {
  for (std::size_t I = 0; I < Length; ++I) {
    const char16_t Unit = Units[I];
    if (Unit >= 0xD800 && Unit <= 0xDBFF) {
      Pending = Unit;  // a high half before it had no low half: dropped
      continue;
    }
    char32_t Code = Unit;
    if (Unit >= 0xDC00 && Unit <= 0xDFFF) {
      if (!Pending) continue;  // a lone low half
      Code = 0x10000 + ((char32_t{Pending} - 0xD800) << 10) + (Unit - 0xDC00);
    }
    Pending = 0;
    Sink.Character(Code);
  }
}
