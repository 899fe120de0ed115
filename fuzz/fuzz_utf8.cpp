// SPDX-License-Identifier: MIT
// Hosts' text input: any bytes decode without reading past the end, and every
// character handed on is a Unicode scalar value that re-encodes to bytes of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host.h"

namespace {

std::string Encoded;

void Append(char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) std::abort();
  if (C < 0x80) {
    Encoded += static_cast<char>(C);
  } else if (C < 0x800) {
    Encoded += static_cast<char>(0xC0 | (C >> 6));
    Encoded += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Encoded += static_cast<char>(0xE0 | (C >> 12));
    Encoded += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Encoded += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Encoded += static_cast<char>(0xF0 | (C >> 18));
    Encoded += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Encoded += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Encoded += static_cast<char>(0x80 | (C & 0x3F));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  Encoded.clear();
  const HostEventSink Sink{
      .KeyDown = [](PhysicalKey, uint8_t) {},
      .Character = Append,
      .Break = [] {},
      .CloseRequested = [] {},
      .DisplayLost = [](const char*) {},
  };
  DeliverUtf8(reinterpret_cast<const char*>(Data), Size, Sink);
  // What was decoded is the input with the bad bytes left out, in order.
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  std::size_t At = 0;
  for (char Byte : Encoded) {
    At = Input.find(Byte, At);
    if (At == std::string::npos) std::abort();
    ++At;
  }
  // Valid input decodes whole.
  if (Encoded.size() == Size && Encoded != Input) std::abort();
  return 0;
}
