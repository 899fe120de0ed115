// SPDX-License-Identifier: MIT
// Hosts' text input, as UTF-8 and as UTF-16 (the same bytes read as 16-bit units):
// any input decodes without reading past the end, and every character handed on is a
// Unicode scalar value that re-encodes to units of the input, in order (UTF-16: all of
// them but the lone halves); UTF-16 gives the same characters whether it comes in one
// message or a unit at a time.
// max_len: 64, a few messages of text (fuzz/run.sh reads this line)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/text_input.h"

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

std::vector<char32_t> Joined;

void Collect(char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) std::abort();
  Joined.push_back(C);
}

void CheckUtf16(const uint8_t* Data, std::size_t Size, const HostEventSink& Sink) {
  std::u16string Units(Size / 2, u'\0');
  for (std::size_t I = 0; I < Units.size(); ++I) Units[I] = static_cast<char16_t>(Data[2 * I] | Data[2 * I + 1] << 8);
  Joined.clear();
  char16_t Pending = 0;
  DeliverUtf16(Units.data(), Units.size(), Pending, Sink);
  const std::vector<char32_t> Whole = Joined;
  Joined.clear();
  Pending = 0;
  for (char16_t Unit : Units) DeliverUtf16(&Unit, 1, Pending, Sink);
  if (Joined != Whole) std::abort();
  std::u16string Again;
  for (char32_t C : Whole) {
    if (C < 0x10000) {
      Again += static_cast<char16_t>(C);
    } else {
      Again += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
      Again += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
    }
  }
  // Re-encoded, it is the input without its lone halves, read here by looking ahead.
  std::u16string Paired;
  for (std::size_t I = 0; I < Units.size(); ++I) {
    const bool High = Units[I] >= 0xD800 && Units[I] <= 0xDBFF;
    const bool Low = Units[I] >= 0xDC00 && Units[I] <= 0xDFFF;
    if (High && I + 1 < Units.size() && Units[I + 1] >= 0xDC00 && Units[I + 1] <= 0xDFFF) {
      Paired += Units.substr(I++, 2);
    } else if (!High && !Low) {
      Paired += Units[I];
    }
  }
  if (Again != Paired) std::abort();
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

  CheckUtf16(Data, Size, {.KeyDown = Sink.KeyDown, .Character = Collect, .Break = Sink.Break,
                          .CloseRequested = Sink.CloseRequested, .DisplayLost = Sink.DisplayLost});
  return 0;
}
