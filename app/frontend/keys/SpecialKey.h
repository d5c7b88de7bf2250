// The keys that type no character, by fixed value (0 to 54): what the key
// tables, the keyboards and the pop-up name instead of a character.
#pragma once

#include <cstdint>

namespace korvi {

enum class SpecialKey : int32_t {
  Enter = 0, Backspace, Tab, CapsLock,
  LeftShift, LeftControl, LeftWindows, LeftAlt,
  RightShift, RightControl, RightWindows, RightAlt,
  Apps, Escape,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  PrintScreen, Insert, Home, PageUp, Delete, End, PageDown,
  Up, Left, Down, Right,
  NumLock, KeypadDivide, KeypadMultiply, KeypadMinus, KeypadPlus, KeypadEnter, KeypadDecimal,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  ScrollLock,
};

// How many values SpecialKey has; a value outside 0 to kSpecialKeyCount - 1 names no key.
constexpr int32_t kSpecialKeyCount = 55;

}  // namespace korvi
