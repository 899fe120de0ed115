// SPDX-License-Identifier: MIT
#include "platform/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the decoders over tables of input and compares every character they hand on, in order. A
// decoder reports through Collect, whose Character callback appends to this shared vector; Decode
// and DecodeUtf16 clear it, run one case and return a copy. A failure prints the case's Why, since
// one test walks its whole table.
std::vector<char32_t> Decoded;

// The callbacks capture nothing, so Character collects into a file-scope vector; the other events
// are ignored.
const HostEventSink Collect{
    .KeyDown = [](PhysicalKey, uint8_t) {},
    .Character = [](char32_t C) { Decoded.push_back(C); },
    .Break = [] {},
    .CloseRequested = [] {},
    .DisplayLost = [](const char*) {},
};

std::vector<char32_t> Decode(const std::string& Bytes) {
  Decoded.clear();
  DeliverUtf8(Bytes.data(), Bytes.size(), Collect);
  return Decoded;
}

struct Utf8Case {
  const char* Why;
  std::string Bytes;
  std::vector<char32_t> Characters;
};

// For E2 82 AC the lead gives 2, then 2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2C is 0x20AC.
// Literals are split before a letter such as b because the hex escape would take it as another
// digit, and the NUL case passes its length because a plain literal would end there.
const Utf8Case Utf8Cases[] = {
    {"ASCII", "r+ ", {U'r', U'+', U' '}},
    {"two bytes", "\xC3\xA9", {0xE9}},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}},
    {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
    {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"overlong NUL", std::string("\xC0\x80", 2), {}},
    {"overlong slash, three bytes", "\xE0\x80\xAF", {}},
    {"overlong, four bytes", "\xF0\x8F\xBF\xBF", {}},
    {"a surrogate", "\xED\xA0\x80", {}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {}},
    {"a stray continuation byte between letters", "a\x80" "b", {U'a', U'b'}},
    {"a cut sequence, then a letter", "\xE2\x82" "r", {U'r'}},
    {"a sequence cut by the end", "\xF0\x9F\x98", {}},
    {"bytes that never start a character", "\xF8\xFF\xFE" "d", {U'd'}},
    {"a NUL is a character like any other", std::string("a\0b", 3), {U'a', 0, U'b'}},
};

TEST(DeliverUtf8, DecodesValidTextAndDropsEveryMalformedForm) {
  for (const Utf8Case& C : Utf8Cases) {
    EXPECT_EQ(Decode(C.Bytes), C.Characters) << C.Why;
  }
}

// Each message's units in turn, as a backend gets them, through one Pending.
std::vector<char32_t> DecodeUtf16(const std::vector<std::u16string>& Messages) {
  Decoded.clear();
  // Starts empty for each case, so a high half left waiting by one cannot pair with the next.
  char16_t Pending = 0;
  for (const std::u16string& Units : Messages) DeliverUtf16(Units.data(), Units.size(), Pending, Collect);
  return Decoded;
}

struct Utf16Case {
  const char* Why;
  std::vector<std::u16string> Messages;
  std::vector<char32_t> Characters;
};

// D83D DE00 is 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
const Utf16Case Utf16Cases[] = {
    {"plain characters", {u"r+\u00E9\u20AC"}, {U'r', U'+', 0xE9, 0x20AC}},
    {"a pair", {u"\xD83D\xDE00"}, {0x1F600}},
    {"a pair split over two messages", {u"\xD83D", u"\xDE00"}, {0x1F600}},
    {"the last code point", {u"\xDBFF\xDFFF"}, {0x10FFFF}},
    {"a lone low half", {u"a\xDE00" u"b"}, {U'a', U'b'}},
    {"a high half before a letter", {u"\xD83D" u"b"}, {U'b'}},
    {"a letter between the halves parts them", {u"\xD83D" u"b\xDE00"}, {U'b'}},
    {"a high half at the end waits", {u"\xD83D"}, {}},
    {"two high halves: the second pairs", {u"\xD800\xD83D\xDE00"}, {0x1F600}},
    {"low before high", {u"\xDE00\xD83D"}, {}},
    {"a NUL is a character", {std::u16string(1, u'\0')}, {0}},
};

TEST(DeliverUtf16, JoinsPairsAcrossMessagesAndDropsLoneHalves) {
  for (const Utf16Case& C : Utf16Cases) {
    EXPECT_EQ(DecodeUtf16(C.Messages), C.Characters) << C.Why;
  }
}

}  // namespace
