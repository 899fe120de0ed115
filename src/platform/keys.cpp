// SPDX-License-Identifier: MIT
#include "platform/keys.h"

#include <array>

#include "platform/bitmap_font.h"

namespace {

using enum PhysicalKey;

constexpr std::array<std::string_view, static_cast<std::size_t>(Count)> KeyNames = {
    "",
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
    "Digit9",
    "Minus", "Equal", "Escape", "Enter", "Backspace", "Tab", "Space",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "NumpadAdd", "NumpadSubtract", "NumpadEnter", "Numpad5",
    "PrintScreen", "Pause",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadDecimal",
};

// What each key yields with no modifier, Shift, Ctrl and Alt. A value below 256 is
// a one-code key; Ext(n) is 0 followed by the extended code n; Text leaves the key
// to the host's text input; NoCode yields nothing.
constexpr uint16_t Text = 0xFFFF, NoCode = 0xFFFE;
constexpr uint16_t Ext(uint8_t Code) { return static_cast<uint16_t>(0x100 | Code); }

struct KeyRow {
  PhysicalKey Key;
  uint16_t Plain, Shift, Ctrl, Alt;
};

// Letters: Ctrl gives the control character, Alt the key's scan code.
constexpr KeyRow Letter(PhysicalKey Key, uint8_t Scan) {
  const auto Index = static_cast<uint16_t>(static_cast<int>(Key) - static_cast<int>(KeyA));
  return {Key, Text, Text, static_cast<uint16_t>(1 + Index), Ext(Scan)};
}

constexpr KeyRow KeyTable[] = {
    Letter(KeyA, 30), Letter(KeyB, 48), Letter(KeyC, 46), Letter(KeyD, 32), Letter(KeyE, 18),
    Letter(KeyF, 33), Letter(KeyG, 34), Letter(KeyH, 35), Letter(KeyI, 23), Letter(KeyJ, 36),
    Letter(KeyK, 37), Letter(KeyL, 38), Letter(KeyM, 50), Letter(KeyN, 49), Letter(KeyO, 24),
    Letter(KeyP, 25), Letter(KeyQ, 16), Letter(KeyR, 19), Letter(KeyS, 31), Letter(KeyT, 20),
    Letter(KeyU, 22), Letter(KeyV, 47), Letter(KeyW, 17), Letter(KeyX, 45), Letter(KeyY, 21),
    Letter(KeyZ, 44),
    //  key          plain      shift      ctrl       alt
    {Digit1,         Text,      Text,      NoCode,    Ext(120)},
    {Digit2,         Text,      Text,      Ext(3),    Ext(121)},
    {Digit3,         Text,      Text,      NoCode,    Ext(122)},
    {Digit4,         Text,      Text,      NoCode,    Ext(123)},
    {Digit5,         Text,      Text,      NoCode,    Ext(124)},
    {Digit6,         Text,      Text,      30,        Ext(125)},
    {Digit7,         Text,      Text,      NoCode,    Ext(126)},
    {Digit8,         Text,      Text,      NoCode,    Ext(127)},
    {Digit9,         Text,      Text,      NoCode,    Ext(128)},
    {Digit0,         Text,      Text,      NoCode,    Ext(129)},
    {Minus,          Text,      Text,      31,        Ext(130)},
    {Equal,          Text,      Text,      NoCode,    Ext(131)},
    {Escape,         27,        27,        27,        Ext(1)},
    {Enter,          13,        13,        10,        Ext(28)},
    {NumpadEnter,    13,        13,        10,        Ext(166)},
    {Backspace,      8,         8,         127,       Ext(14)},
    {Tab,            9,         Ext(15),   Ext(148),  Ext(165)},
    {Space,          Text,      Text,      32,        32},
    {F1,             Ext(59),   Ext(84),   Ext(94),   Ext(104)},
    {F2,             Ext(60),   Ext(85),   Ext(95),   Ext(105)},
    {F3,             Ext(61),   Ext(86),   Ext(96),   Ext(106)},
    {F4,             Ext(62),   Ext(87),   Ext(97),   Ext(107)},
    {F5,             Ext(63),   Ext(88),   Ext(98),   Ext(108)},
    {F6,             Ext(64),   Ext(89),   Ext(99),   Ext(109)},
    {F7,             Ext(65),   Ext(90),   Ext(100),  Ext(110)},
    {F8,             Ext(66),   Ext(91),   Ext(101),  Ext(111)},
    {F9,             Ext(67),   Ext(92),   Ext(102),  Ext(112)},
    {F10,            Ext(68),   Ext(93),   Ext(103),  Ext(113)},
    {F11,            Ext(133),  Ext(135),  Ext(137),  Ext(139)},
    {F12,            Ext(134),  Ext(136),  Ext(138),  Ext(140)},
    {Home,           Ext(71),   Ext(71),   Ext(119),  Ext(151)},
    {ArrowUp,        Ext(72),   Ext(72),   Ext(141),  Ext(152)},
    {PageUp,         Ext(73),   Ext(73),   Ext(132),  Ext(153)},
    {ArrowLeft,      Ext(75),   Ext(75),   Ext(115),  Ext(155)},
    {Numpad5,        NoCode,    NoCode,    Ext(143),  NoCode},
    {ArrowRight,     Ext(77),   Ext(77),   Ext(116),  Ext(157)},
    {End,            Ext(79),   Ext(79),   Ext(117),  Ext(159)},
    {ArrowDown,      Ext(80),   Ext(80),   Ext(145),  Ext(160)},
    {PageDown,       Ext(81),   Ext(81),   Ext(118),  Ext(161)},
    {Insert,         Ext(82),   Ext(82),   Ext(146),  Ext(162)},
    {Delete,         Ext(83),   Ext(83),   Ext(147),  Ext(163)},
    // The keypad's + and - type the same codes as the main keys.
    {NumpadAdd,      43,        43,        Ext(144),  Ext(78)},
    {NumpadSubtract, 45,        45,        Ext(142),  Ext(74)},
    {PrintScreen,    NoCode,    NoCode,    Ext(114),  NoCode},
    {Pause,          NoCode,    NoCode,    NoCode,    NoCode},
};

const KeyRow* FindRow(PhysicalKey Key) {
  for (const KeyRow& Row : KeyTable) {
    if (Row.Key == Key) return &Row;
  }
  return nullptr;
}

// The keypad's keys that type a digit (or the decimal point) with NumLock on, and
// otherwise are the grey key they are labelled with. Shift inverts NumLock, as on a
// PC; Alt with them is the PC's Alt+number entry, which yields no key.
struct KeypadRow {
  PhysicalKey Key, Grey;
};

constexpr KeypadRow KeypadTable[] = {
    {Numpad0, Insert},   {Numpad1, End},       {Numpad2, ArrowDown}, {Numpad3, PageDown},
    {Numpad4, ArrowLeft}, {Numpad5, Numpad5},  {Numpad6, ArrowRight}, {Numpad7, Home},
    {Numpad8, ArrowUp},  {Numpad9, PageUp},    {NumpadDecimal, Delete},
};

const KeypadRow* FindKeypadRow(PhysicalKey Key) {
  for (const KeypadRow& Row : KeypadTable) {
    if (Row.Key == Key) return &Row;
  }
  return nullptr;
}

// What each key types on a US keyboard, unshifted and shifted.
struct UsRow {
  PhysicalKey Key;
  char Plain, Shifted;
};

constexpr UsRow UsTable[] = {
    {Digit1, '1', '!'}, {Digit2, '2', '@'}, {Digit3, '3', '#'}, {Digit4, '4', '$'},
    {Digit5, '5', '%'}, {Digit6, '6', '^'}, {Digit7, '7', '&'}, {Digit8, '8', '*'},
    {Digit9, '9', '('}, {Digit0, '0', ')'}, {Minus, '-', '_'},  {Equal, '=', '+'},
    {Space, ' ', ' '},
};

bool UsCharacter(PhysicalKey Key, uint8_t Modifiers, uint8_t& Code) {
  const bool Shifted = Modifiers & ModShift;
  if (Key >= KeyA && Key <= KeyZ) {
    const int Index = static_cast<int>(Key) - static_cast<int>(KeyA);
    Code = static_cast<uint8_t>((Shifted ? 'A' : 'a') + Index);
    return true;
  }
  for (const UsRow& Row : UsTable) {
    if (Row.Key == Key) {
      Code = static_cast<uint8_t>(Shifted ? Row.Shifted : Row.Plain);
      return true;
    }
  }
  return false;
}

// Blocks above Latin-1 that are still Latin letters or symbols every layout shares.
struct Range {
  char32_t First, Last;
};

constexpr Range LatinOrCommon[] = {
    {0x1D00, 0x1DBF},  // phonetic extensions
    {0x1E00, 0x1EFF},  // Latin extended additional (Vietnamese)
    {0x2000, 0x2BFF},  // punctuation, currency, arrows, mathematical and other symbols
    {0x2C60, 0x2C7F},  // Latin extended-C
    {0xA720, 0xA7FF},  // Latin extended-D
    {0xAB30, 0xAB6F},  // Latin extended-E
    {0xFB00, 0xFB06},  // Latin ligatures
    {0xFF00, 0xFFEF},  // full-width forms
};

bool IsOtherScript(char32_t Character) {
  // Below U+0370 are ASCII, Latin-1 and the Latin extensions.
  if (Character < 0x370 || Character > 0x10FFFF) return false;
  for (const Range& R : LatinOrCommon) {
    if (Character >= R.First && Character <= R.Last) return false;
  }
  return true;
}

}  // namespace

std::string_view PhysicalKeyName(PhysicalKey Key) {
  const auto Index = static_cast<std::size_t>(Key);
  return Index < KeyNames.size() ? KeyNames[Index] : std::string_view{};
}

PhysicalKey PhysicalKeyFromName(std::string_view Name) {
  for (std::size_t I = 1; I < KeyNames.size(); ++I) {
    if (KeyNames[I] == Name) return static_cast<PhysicalKey>(I);
  }
  return PhysicalKey::None;
}

bool TranslateKeyDown(PhysicalKey Key, uint8_t Modifiers, PcKey& Out) {
  if (const KeypadRow* Keypad = FindKeypadRow(Key)) {
    const bool Digits = ((Modifiers & ModNumLock) != 0) != ((Modifiers & ModShift) != 0);
    if (Digits || (Modifiers & ModAlt)) return false;  // the digit comes as text
    Key = Keypad->Grey;
    Modifiers &= ~ModShift;
  }
  const KeyRow* Row = FindRow(Key);
  if (!Row) return false;
  // Alt wins over Ctrl, and Ctrl over Shift, as on a PC keyboard.
  const uint16_t Value = (Modifiers & ModAlt)    ? Row->Alt
                         : (Modifiers & ModCtrl)  ? Row->Ctrl
                         : (Modifiers & ModShift) ? Row->Shift
                                                  : Row->Plain;
  if (Value == Text || Value == NoCode) return false;
  if (Value & 0x100) {
    Out = {0, static_cast<uint8_t>(Value & 0xFF)};
  } else {
    Out = {static_cast<uint8_t>(Value), 0};
  }
  return true;
}

bool TranslateCharacter(char32_t Character, uint8_t& Code) {
  // Control characters come from key-downs, never from text.
  if (Character < 0x20 || Character == 0x7F) return false;
  if (Character < 0x7F) {
    Code = static_cast<uint8_t>(Character);
    return true;
  }
  for (int I = 0x80; I < 256; ++I) {
    if (Cp437Unicode[I] == Character) {
      Code = static_cast<uint8_t>(I);
      return true;
    }
  }
  return false;
}

bool TranslateTyped(char32_t Character, PhysicalKey Key, uint8_t Modifiers, uint8_t& Code) {
  if (IsOtherScript(Character) && UsCharacter(Key, Modifiers, Code)) return true;
  return TranslateCharacter(Character, Code);
}

char32_t Cp437ToUnicode(uint8_t Code) { return Cp437Unicode[Code]; }
