// SPDX-License-Identifier: MIT
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

using enum PhysicalKey;

// Checks the translations and names of keys.h against expected values written out here, not read
// from the tables in keys.cpp. Key-down cases mostly pass through ExpectCodes, which labels a
// failing combination with KeyText; runs of neighbouring keys are reached with Offset and so
// depend on the order of the PhysicalKey enumerators. Typed text goes straight to TranslateTyped
// and TranslateCharacter, and names are looked up in both directions. The tests share constants
// but no changing state, so their order does not matter. None_ has an underscore because None is
// already the enumerator for no key.
constexpr uint8_t None_ = 0, Shift = ModShift, Ctrl = ModCtrl, Alt = ModAlt, Num = ModNumLock;

// Label for failure messages: KeyA with Mods 3 gives "Ctrl+Shift+KeyA". NumLock is left out, so a
// test that depends on it must print it separately.
std::string KeyText(PhysicalKey Key, uint8_t Mods) {
  std::string Out;
  if (Mods & ModCtrl) Out += "Ctrl+";
  if (Mods & ModAlt) Out += "Alt+";
  if (Mods & ModShift) Out += "Shift+";
  return Out + std::string(PhysicalKeyName(Key));
}

// Steps through the enum without a range check, so First and By must stay inside one unbroken run.
// The keypad digits are not such a run: one past Numpad4 is Numpad6, as Numpad5 is declared
// earlier.
PhysicalKey Offset(PhysicalKey First, int By) {
  return static_cast<PhysicalKey>(static_cast<int>(First) + By);
}

// Filled by position in the tests: {Tab, Shift, 0, 15} expects a first code of 0 and then extended
// code 15.
struct KeyCase {
  PhysicalKey Key;
  uint8_t Mods;
  uint8_t Code;      // 0 for a two-code key
  uint8_t Extended;  // checked only when Code is 0
};

void ExpectCodes(const KeyCase& C) {
  // No case expects 0xEE, so a translation that returned true without writing Out would fail.
  // Zeros could pass for the first half of a two-code key.
  PcKey Out{0xEE, 0xEE};
  // A failed ASSERT leaves only this helper; the caller's loop goes on to its next case.
  ASSERT_TRUE(TranslateKeyDown(C.Key, C.Mods, Out)) << KeyText(C.Key, C.Mods);
  EXPECT_EQ(Out.Code, C.Code) << KeyText(C.Key, C.Mods);
  if (C.Code == 0) {
    EXPECT_EQ(Out.Extended, C.Extended) << KeyText(C.Key, C.Mods);
  }
}

TEST(KeysTranslateKeyDown, NamedKeys) {
  const KeyCase Cases[] = {
      {Escape, None_, 27, 0},       {Escape, Shift, 27, 0},        {Enter, None_, 13, 0},
      {NumpadEnter, None_, 13, 0},  {Backspace, None_, 8, 0},      {Tab, None_, 9, 0},
      {Tab, Shift, 0, 15},          {Home, None_, 0, 71},          {ArrowUp, None_, 0, 72},
      {PageUp, None_, 0, 73},       {ArrowLeft, None_, 0, 75},     {ArrowRight, None_, 0, 77},
      {End, None_, 0, 79},          {ArrowDown, None_, 0, 80},     {PageDown, None_, 0, 81},
      {Insert, None_, 0, 82},       {Delete, None_, 0, 83},        {ArrowLeft, Ctrl, 0, 115},
      {ArrowRight, Ctrl, 0, 116},   {End, Ctrl, 0, 117},           {PageDown, Ctrl, 0, 118},
      {Home, Ctrl, 0, 119},         {PageUp, Ctrl, 0, 132},        {NumpadAdd, None_, 43, 0},
      {NumpadSubtract, None_, 45, 0}, {PrintScreen, Ctrl, 0, 114}, {F11, None_, 0, 133},
      {F12, None_, 0, 134},
  };
  for (const KeyCase& C : Cases) ExpectCodes(C);
}

// Two-code keys whose extended code equals a command letter's code: they must
// arrive as 0 first, so the program never mistakes them for the letter.
TEST(KeysTranslateKeyDown, ExtendedCodesThatEqualLetterCodesStayTwoCode) {
  // F8 gives extended 66, the code of 'B', and Ctrl+F7 gives 100, the code of 'd'. Alt+D and Alt+X
  // give 32 and 45, the codes of space and minus, which need the leading 0 just as much.
  const KeyCase Cases[] = {
      {KeyD, Alt, 0, 32},   {KeyX, Alt, 0, 45},         {F8, None_, 0, 66},
      {F10, None_, 0, 68},  {Insert, None_, 0, 82},     {F2, Shift, 0, 85},
      {F5, Ctrl, 0, 98},    {F7, Ctrl, 0, 100},         {F9, Ctrl, 0, 102},
      {F5, Alt, 0, 108},    {PrintScreen, Ctrl, 0, 114}, {End, Ctrl, 0, 117},
  };
  for (const KeyCase& C : Cases) ExpectCodes(C);
}

TEST(KeysTranslateKeyDown, FunctionKeysWithEveryModifier) {
  // F1 to F10 have consecutive codes under each modifier, so a base plus the index is enough:
  // Ctrl+F3 is 94 + 2 = 96.
  for (int I = 0; I < 10; ++I) {
    const PhysicalKey Key = Offset(F1, I);
    const auto N = static_cast<uint8_t>(I);
    ExpectCodes({Key, None_, 0, static_cast<uint8_t>(59 + N)});
    ExpectCodes({Key, Shift, 0, static_cast<uint8_t>(84 + N)});
    ExpectCodes({Key, Ctrl, 0, static_cast<uint8_t>(94 + N)});
    ExpectCodes({Key, Alt, 0, static_cast<uint8_t>(104 + N)});
  }
  // F11 and F12 do not continue those runs: 59 + 10 would be 69, but F11 gives 133. Their
  // unmodified codes are in NamedKeys.
  const KeyCase Cases[] = {
      {F11, Shift, 0, 135}, {F12, Shift, 0, 136}, {F11, Ctrl, 0, 137},
      {F12, Ctrl, 0, 138},  {F11, Alt, 0, 139},   {F12, Alt, 0, 140},
  };
  for (const KeyCase& C : Cases) ExpectCodes(C);
}

TEST(KeysTranslateKeyDown, CtrlLettersAreControlCharacters) {
  for (int I = 0; I < 26; ++I) {
    // Ctrl+A is 1, Ctrl+C is 1 + 2 = 3 and Ctrl+Z is 26. These are one-code keys, so the final 0
    // is not compared.
    ExpectCodes({Offset(KeyA, I), Ctrl, static_cast<uint8_t>(1 + I), 0});
    // Shift does not change a control character.
    ExpectCodes({Offset(KeyA, I), Ctrl | Shift, static_cast<uint8_t>(1 + I), 0});
  }
}

TEST(KeysTranslateKeyDown, AltLettersGiveTheirScanCodes) {
  // The letters of each keyboard row, with the scan code of the row's first key.
  const struct {
    const char* Letters;
    uint8_t FirstScan;
  } Rows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
  // Scan codes follow the position on the keyboard, not the alphabet: R is at index 3 of the top
  // row, so Alt+R expects 16 + 3 = 19.
  int Seen = 0;
  for (const auto& Row : Rows) {
    for (int I = 0; Row.Letters[I] != '\0'; ++I, ++Seen) {
      const PhysicalKey Key = Offset(KeyA, Row.Letters[I] - 'A');
      ExpectCodes({Key, Alt, 0, static_cast<uint8_t>(Row.FirstScan + I)});
      ExpectCodes({Key, Alt | Shift, 0, static_cast<uint8_t>(Row.FirstScan + I)});
    }
  }
  // The rows must add up to 10 + 9 + 7 letters; one dropped from a string would otherwise go
  // untested.
  EXPECT_EQ(Seen, 26);
}

TEST(KeysTranslateKeyDown, AltDigits) {
  // Alt+1 .. Alt+9, then Alt+0.
  for (int I = 1; I <= 10; ++I) {
    // Digit0 comes before Digit1 in the enum, but its Alt code follows that of 9, so it is picked
    // by hand: 119 + 10 = 129.
    const PhysicalKey Key = I == 10 ? Digit0 : Offset(Digit1, I - 1);
    ExpectCodes({Key, Alt, 0, static_cast<uint8_t>(119 + I)});
  }
}

// Keys whose character comes as text, and combinations without any code.
TEST(KeysTranslateKeyDown, TextKeysAndCodelessCombinationsYieldNothing) {
  PcKey Out{};
  for (int I = 0; I < 26; ++I) {
    EXPECT_FALSE(TranslateKeyDown(Offset(KeyA, I), None_, Out)) << KeyText(Offset(KeyA, I), 0);
    EXPECT_FALSE(TranslateKeyDown(Offset(KeyA, I), Shift, Out)) << KeyText(Offset(KeyA, I), 1);
  }
  for (int I = 0; I < 10; ++I) {
    EXPECT_FALSE(TranslateKeyDown(Offset(Digit0, I), None_, Out)) << I;
    EXPECT_FALSE(TranslateKeyDown(Offset(Digit0, I), Shift, Out)) << I;
  }
  for (const PhysicalKey Key : {Minus, Equal, Space}) {
    EXPECT_FALSE(TranslateKeyDown(Key, None_, Out)) << KeyText(Key, 0);
  }
  // None and Count have no row in KeyTable, while PrintScreen and Pause have rows whose plain
  // entry is NoCode. Both routes must end in false.
  EXPECT_FALSE(TranslateKeyDown(None, None_, Out));
  EXPECT_FALSE(TranslateKeyDown(PrintScreen, None_, Out));
  EXPECT_FALSE(TranslateKeyDown(Pause, None_, Out));
  EXPECT_FALSE(TranslateKeyDown(Numpad5, None_, Out));
  EXPECT_FALSE(TranslateKeyDown(Count, None_, Out));
}

// With NumLock off the keypad's keys are the grey keys printed on them; with NumLock
// on (or Shift, which inverts it) they type their digit, as text.
TEST(KeysTranslateKeyDown, KeypadFollowsNumLock) {
  // Numpad5 is left out because its grey key is itself and has no plain code to compare; it is
  // checked after the loop.
  const struct {
    PhysicalKey Keypad, Grey;
  } Pairs[] = {
      {Numpad0, Insert},    {Numpad1, End},        {Numpad2, ArrowDown}, {Numpad3, PageDown},
      {Numpad4, ArrowLeft}, {Numpad6, ArrowRight}, {Numpad7, Home},      {Numpad8, ArrowUp},
      {Numpad9, PageUp},    {NumpadDecimal, Delete},
  };
  for (const auto& P : Pairs) {
    // NumLock and Shift are both off or both on in these combinations, so they cancel out and the
    // key acts as its grey key.
    for (const uint8_t Mods : {None_, Ctrl, uint8_t(Num | Shift), uint8_t(Num | Shift | Ctrl)}) {
      PcKey Want{}, Got{0xEE, 0xEE};
      // Only Ctrl is passed for the grey key, because NumLock and Shift are used up in choosing
      // the keypad's meaning. Numpad1 with NumLock, Shift and Ctrl must therefore match Ctrl+End,
      // 0 then 117.
      ASSERT_TRUE(TranslateKeyDown(P.Grey, Mods & Ctrl, Want));
      ASSERT_TRUE(TranslateKeyDown(P.Keypad, Mods, Got)) << KeyText(P.Keypad, Mods);
      EXPECT_EQ(Got.Code, Want.Code) << KeyText(P.Keypad, Mods);
      EXPECT_EQ(Got.Extended, Want.Extended) << KeyText(P.Keypad, Mods);
    }
    PcKey Out{};
    // Exactly one of NumLock and Shift means a digit, which arrives as text even with Ctrl held.
    // Alt is refused whatever NumLock says.
    for (const uint8_t Mods : {Num, Shift, uint8_t(Num | Ctrl), Alt, uint8_t(Num | Alt)}) {
      EXPECT_FALSE(TranslateKeyDown(P.Keypad, Mods, Out)) << KeyText(P.Keypad, Mods) << " NumLock "
                                                          << bool(Mods & Num);
    }
  }
  // Keypad Ins acts as R, Ctrl+keypad End as U.
  ExpectCodes({Numpad0, None_, 0, 82});
  ExpectCodes({Numpad1, Ctrl, 0, 117});
  ExpectCodes({Numpad5, Ctrl, 0, 143});
  PcKey Out{};
  // Two different paths give false here: with NumLock off the table holds NoCode, with it on the
  // key is turned away as a digit before the table is read.
  EXPECT_FALSE(TranslateKeyDown(Numpad5, None_, Out));
  EXPECT_FALSE(TranslateKeyDown(Numpad5, Num, Out));
  // The keys with NumLock on stay as they were: + and - are always themselves.
  ExpectCodes({NumpadAdd, Num, 43, 0});
  // Insert is not a keypad row, so the NumLock bit has no effect on it.
  ExpectCodes({Insert, Num, 0, 82});
}

// Letters of a non-Latin layout count as the US key at their position; Latin
// layouts' characters, accented ones included, decide by themselves.
TEST(KeysTranslateTyped, NonLatinLettersGoByPositionLatinOnesByCharacter) {
  // The script test comes before the code page lookup: α has code 224, yet on the A key it must
  // give 'a'. Without a key there is no US character to use, so ё falls through to the code page
  // and is not found. The euro sign lies in the shared symbol range, so its key is ignored.
  const struct {
    const char* What;
    char32_t Character;
    PhysicalKey Key;
    uint8_t Mods;
    int Code;  // -1: no code
  } Cases[] = {
      {"Russian R key", U'к', KeyR, None_, 'r'},
      {"Russian shifted D key", U'В', KeyD, Shift, 'D'},
      {"Russian F key", U'а', KeyF, None_, 'f'},
      {"Greek B key", U'β', KeyB, None_, 'b'},
      {"Greek alpha (also in the code page) by position", U'α', KeyA, None_, 'a'},
      {"Hebrew U key", U'ו', KeyU, None_, 'u'},
      {"Arabic L key", U'م', KeyL, None_, 'l'},
      {"Cyrillic on the minus key", U'ж', Minus, None_, '-'},
      {"Cyrillic on the shifted equals key", U'ж', Equal, Shift, '+'},
      {"AZERTY A key types q: the character decides", U'q', KeyA, None_, 'q'},
      {"QWERTZ Y key types z", U'z', KeyY, None_, 'z'},
      {"AZERTY 2 key types é", U'é', Digit2, None_, 130},
      {"German ü stays ü", U'ü', None, None_, 129},
      {"Cyrillic without a known key: not in the code page", U'ё', None, None_, -1},
      {"symbols are never positional", U'€', KeyE, None_, -1},
      {"an arrow symbol in the code page", U'≡', KeyQ, None_, 240},
  };
  for (const auto& C : Cases) {
    uint8_t Code = 0;
    const bool Got = TranslateTyped(C.Character, C.Key, C.Mods, Code);
    EXPECT_EQ(Got, C.Code >= 0) << C.What;
    // Code has a meaning only after a true result, and a wrong result has already been reported
    // above.
    if (Got && C.Code >= 0) {
      EXPECT_EQ(Code, C.Code) << C.What;
    }
  }
}

// The standard code page 437 upper half, as Unicode.
constexpr char32_t UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

TEST(KeysTranslateCharacter, PrintableAsciiIsItself) {
  // Stops at 0x7E, the tilde; 0x7F is DEL, which must be rejected.
  for (char32_t C = 0x20; C < 0x7F; ++C) {
    uint8_t Code = 0;
    ASSERT_TRUE(TranslateCharacter(C, Code)) << static_cast<unsigned>(C);
    EXPECT_EQ(Code, C);
  }
}

TEST(KeysTranslateCharacter, NamedCodePageCharacters) {
  const struct {
    char32_t Character;
    uint8_t Code;
  } Cases[] = {
      {U'é', 130}, {U'£', 156}, {U'Ç', 128}, {U'ü', 129}, {U'ñ', 164}, {U'¿', 168},
      {U'ß', 225}, {U'µ', 230}, {U'°', 248}, {U'█', 219}, {U'\u00A0', 255},
  };
  for (const auto& C : Cases) {
    uint8_t Code = 0;
    ASSERT_TRUE(TranslateCharacter(C.Character, Code)) << static_cast<unsigned>(C.Character);
    EXPECT_EQ(Code, C.Code) << static_cast<unsigned>(C.Character);
  }
}

TEST(KeysTranslateCharacter, WholeUpperHalfBothWays) {
  for (int I = 0; I < 128; ++I) {
    // The index plus 0x80 is the code: entry 2, U+00E9, belongs to 0x82, or 130. The lookup
    // returns the first match, so a character repeated in the code page table would come back with
    // the lower code and fail here.
    const auto Expected = static_cast<uint8_t>(0x80 + I);
    uint8_t Code = 0;
    EXPECT_TRUE(TranslateCharacter(UpperHalf[I], Code) && Code == Expected)
        << "U+" << std::hex << static_cast<unsigned>(UpperHalf[I]) << " gave " << int{Code};
    EXPECT_EQ(Cp437ToUnicode(Expected), UpperHalf[I]) << "code " << int{Expected};
  }
  for (char32_t C = 0x20; C < 0x7F; ++C) EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(C)), C);
  // This direction alone exists for 0, since TranslateCharacter refuses U+0000.
  EXPECT_EQ(Cp437ToUnicode(0), U'\0');
}

TEST(KeysTranslateCharacter, RejectsControlsAndCharactersOutsideTheCodePage) {
  // Input is matched as Unicode, so U+0080 is a control character here and not code 0x80, which is
  // Ç. The glyphs of the low codes and of 127 fail because the lookup starts at 0x80.
  const char32_t Rejected[] = {
      0x00, 0x03, 0x08, 0x09, 0x0A, 0x0D, 0x1B, 0x1F, 0x7F,  // C0 controls and DEL
      0x80, 0x85, 0x9F,                                      // C1 controls
      U'€', U'ő', U'Ł', U'‰', U'😀', 0xFFFD, 0x110000, 0xFFFFFFFF,
      // Code page glyphs of the control codes are not typed characters.
      U'☺', U'♥', U'⌂',
  };
  for (const char32_t C : Rejected) {
    uint8_t Code = 0x5A;
    EXPECT_FALSE(TranslateCharacter(C, Code)) << "U+" << std::hex << static_cast<unsigned>(C);
  }
}

TEST(KeysNames, EveryKeyRoundTripsThroughItsName) {
  std::set<std::string_view> Names;
  // Starts at 1 because None has the empty name. KeyNames is sized by Count, so a name missing
  // from its list would leave the last entry empty and fail below.
  for (int I = 1; I < static_cast<int>(Count); ++I) {
    const auto Key = static_cast<PhysicalKey>(I);
    const std::string_view Name = PhysicalKeyName(Key);
    EXPECT_FALSE(Name.empty()) << I;
    // Lookup by name returns the first match, so a repeated name would hide the later key. The set
    // can hold views because the names are string literals.
    EXPECT_TRUE(Names.insert(Name).second) << "duplicate name " << Name;
    EXPECT_EQ(PhysicalKeyFromName(Name), Key) << Name;
  }
  EXPECT_EQ(PhysicalKeyName(None), "");
  // Count is one past the last name, so this exercises the bounds check.
  EXPECT_EQ(PhysicalKeyName(Count), "");
  EXPECT_EQ(PhysicalKeyFromName(""), None);
  // Names are matched with their exact case.
  EXPECT_EQ(PhysicalKeyFromName("keya"), None);
  EXPECT_EQ(PhysicalKeyFromName("NoSuchKey"), None);
}

// Two swapped names would still round-trip, so literal names are pinned here. Several cases are
// the ends of runs, where a shifted list shows up.
TEST(KeysNames, NamesAreTheWebKeyCodes) {
  const struct {
    PhysicalKey Key;
    const char* Name;
  } Cases[] = {
      {KeyA, "KeyA"},         {KeyZ, "KeyZ"},           {Digit0, "Digit0"},
      {Digit9, "Digit9"},     {Escape, "Escape"},       {ArrowUp, "ArrowUp"},
      {PageDown, "PageDown"}, {NumpadAdd, "NumpadAdd"}, {NumpadSubtract, "NumpadSubtract"},
      {F12, "F12"},           {PrintScreen, "PrintScreen"},
  };
  for (const auto& C : Cases) EXPECT_EQ(PhysicalKeyName(C.Key), C.Name);
}

}  // namespace
