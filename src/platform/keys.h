// SPDX-License-Identifier: MIT
// Host-neutral keyboard: the physical keys a backend reports and their translation
// into PC key codes. Backends map their native key ids onto PhysicalKey and never
// produce PC codes themselves, so the code tables exist once.
#pragma once

#include <cstdint>
#include <string_view>

// Named as the web's KeyboardEvent.code values, so every backend can use one naming.
enum class PhysicalKey : uint8_t {
  None,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Minus, Equal, Escape, Enter, Backspace, Tab, Space,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Insert, Delete, Home, End, PageUp, PageDown,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  NumpadAdd, NumpadSubtract, NumpadEnter, Numpad5,
  PrintScreen, Pause,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadDecimal,
  Count
};

// NumLock is a state, not a held key: backends report it with every key-down.
enum KeyModifier : uint8_t { ModShift = 1, ModCtrl = 2, ModAlt = 4, ModNumLock = 8 };

// The PC codes one key press yields: a character code, or 0 then an extended code.
struct PcKey {
  uint8_t Code;      // 0 for a two-code key
  uint8_t Extended;  // meaningful only when Code is 0
};

// The key's web name ("KeyA", "F1", ...), or "" for None.
std::string_view PhysicalKeyName(PhysicalKey Key);
PhysicalKey PhysicalKeyFromName(std::string_view Name);

// What a key press yields by itself, before any text input. False when the key
// produces a character that the host delivers as text instead (plain letters,
// digits, punctuation), or when the combination has no PC code at all.
bool TranslateKeyDown(PhysicalKey Key, uint8_t Modifiers, PcKey& Out);

// A typed character (Unicode) as a code page 437 code; false for those it lacks.
bool TranslateCharacter(char32_t Character, uint8_t& Code);

// A typed character and the key-down that typed it (None when unknown). A letter of a
// non-Latin script (Cyrillic, Greek, Hebrew, ...) counts as what the key types on a
// US keyboard, so the commands work on every layout; any other character (Latin
// layouts such as AZERTY included) decides by itself, as TranslateCharacter.
bool TranslateTyped(char32_t Character, PhysicalKey Key, uint8_t Modifiers, uint8_t& Code);

// Code page 437 code to Unicode, for all 256 codes (0 maps to U+0000).
char32_t Cp437ToUnicode(uint8_t Code);
