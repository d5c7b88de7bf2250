// The key tables themselves, one row per character or named key, read by
// KeyCodeMap and by the tests. The values are the ones the host relies on,
// Print Screen's (E0 2A, virtual key 42) included; the navigation and keypad
// keys carry their Windows virtual keys (the keypad's as with Num Lock on).
#pragma once

#include <cstdint>

#include "app/frontend/keys/SpecialKey.h"

namespace korvi::key_tables {

struct CharacterRow {
  char32_t character;
  int32_t scanCode;
  int32_t virtualKey;
};

// Letters stand upper-case; lower-case letters are found through them.
inline constexpr CharacterRow kCharacters[] = {
    {U'\n', 0x1C, 13}, {U' ', 0x39, 32},
    {U'1', 0x02, 49}, {U'2', 0x03, 50}, {U'3', 0x04, 51}, {U'4', 0x05, 52}, {U'5', 0x06, 53},
    {U'6', 0x07, 54}, {U'7', 0x08, 55}, {U'8', 0x09, 56}, {U'9', 0x0A, 57}, {U'0', 0x0B, 48},
    {U'A', 0x1E, 65}, {U'B', 0x30, 66}, {U'C', 0x2E, 67}, {U'D', 0x20, 68}, {U'E', 0x12, 69},
    {U'F', 0x21, 70}, {U'G', 0x22, 71}, {U'H', 0x23, 72}, {U'I', 0x17, 73}, {U'J', 0x24, 74},
    {U'K', 0x25, 75}, {U'L', 0x26, 76}, {U'M', 0x32, 77}, {U'N', 0x31, 78}, {U'O', 0x18, 79},
    {U'P', 0x19, 80}, {U'Q', 0x10, 81}, {U'R', 0x13, 82}, {U'S', 0x1F, 83}, {U'T', 0x14, 84},
    {U'U', 0x16, 85}, {U'V', 0x2F, 86}, {U'W', 0x11, 87}, {U'X', 0x2D, 88}, {U'Y', 0x15, 89},
    {U'Z', 0x2C, 90},
    {U'`', 0x29, 192}, {U'~', 0x29, 192}, {U'-', 0x0C, 189}, {U'_', 0x0C, 189},
    {U'=', 0x0D, 187}, {U'+', 0x0D, 187}, {U'[', 0x1A, 219}, {U'{', 0x1A, 219},
    {U']', 0x1B, 221}, {U'}', 0x1B, 221}, {U'\\', 0x2B, 220}, {U'|', 0x2B, 220},
    {U';', 0x27, 186}, {U':', 0x27, 186}, {U'\'', 0x28, 222}, {U'"', 0x28, 222},
    {U',', 0x33, 188}, {U'<', 0x33, 188}, {U'.', 0x34, 190}, {U'>', 0x34, 190},
    {U'/', 0x35, 191}, {U'?', 0x35, 191},
    // Shifted digits carry the codes of their digit key.
    {U'!', 0x02, 49}, {U'@', 0x03, 50}, {U'#', 0x04, 51}, {U'$', 0x05, 52}, {U'%', 0x06, 53},
    {U'^', 0x07, 54}, {U'&', 0x08, 55}, {U'*', 0x09, 56}, {U'(', 0x0A, 57}, {U')', 0x0B, 48},
};

// The characters typed with Shift on a US layout, in the table's order.
inline constexpr char32_t kShifted[] = {U'!', U'@', U'#', U'$', U'%', U'^', U'&', U'*', U'(', U')', U'_',
                                        U'+', U'?', U'{', U'}', U':', U'"', U'|', U'~', U'<', U'>'};

struct SpecialRow {
  SpecialKey key;
  int32_t scanCode;    // 0x1xx: E0-prefixed
  int32_t virtualKey;  // -1: none
};

inline constexpr SpecialRow kSpecialKeys[] = {
    {SpecialKey::Enter, 0x1C, 13},         {SpecialKey::Backspace, 0x0E, 8},
    {SpecialKey::Tab, 0x0F, 9},            {SpecialKey::CapsLock, 0x3A, 20},
    {SpecialKey::LeftShift, 0x2A, 16},     {SpecialKey::LeftControl, 0x1D, 17},
    {SpecialKey::LeftWindows, 0x15B, 91},  {SpecialKey::LeftAlt, 0x38, 18},
    {SpecialKey::RightShift, 0x36, 16},    {SpecialKey::RightControl, 0x11D, 17},
    {SpecialKey::RightWindows, 0x15C, 92}, {SpecialKey::RightAlt, 0x138, 18},
    {SpecialKey::Apps, 0x15D, 93},         {SpecialKey::Escape, 0x01, 27},
    {SpecialKey::F1, 0x3B, 112},           {SpecialKey::F2, 0x3C, 113},
    {SpecialKey::F3, 0x3D, 114},           {SpecialKey::F4, 0x3E, 115},
    {SpecialKey::F5, 0x3F, 116},           {SpecialKey::F6, 0x40, 117},
    {SpecialKey::F7, 0x41, 118},           {SpecialKey::F8, 0x42, 119},
    {SpecialKey::F9, 0x43, 120},           {SpecialKey::F10, 0x44, 121},
    {SpecialKey::F11, 0x57, 122},          {SpecialKey::F12, 0x58, 123},
    {SpecialKey::PrintScreen, 0x12A, 42},  {SpecialKey::Insert, 0x152, 45},
    {SpecialKey::Home, 0x147, 36},         {SpecialKey::PageUp, 0x149, 33},
    {SpecialKey::Delete, 0x153, 46},       {SpecialKey::End, 0x14F, 35},
    {SpecialKey::PageDown, 0x151, 34},     {SpecialKey::Up, 0x148, 38},
    {SpecialKey::Left, 0x14B, 37},         {SpecialKey::Down, 0x150, 40},
    {SpecialKey::Right, 0x14D, 39},        {SpecialKey::NumLock, 0x45, 144},
    {SpecialKey::KeypadDivide, 0x135, 111}, {SpecialKey::KeypadMultiply, 0x37, 106},
    {SpecialKey::KeypadMinus, 0x4A, 109},   {SpecialKey::KeypadPlus, 0x4E, 107},
    {SpecialKey::KeypadEnter, 0x11C, 13},  {SpecialKey::KeypadDecimal, 0x53, 110},
    {SpecialKey::Keypad0, 0x52, 96},       {SpecialKey::Keypad1, 0x4F, 97},
    {SpecialKey::Keypad2, 0x50, 98},       {SpecialKey::Keypad3, 0x51, 99},
    {SpecialKey::Keypad4, 0x4B, 100},       {SpecialKey::Keypad5, 0x4C, 101},
    {SpecialKey::Keypad6, 0x4D, 102},       {SpecialKey::Keypad7, 0x47, 103},
    {SpecialKey::Keypad8, 0x48, 104},       {SpecialKey::Keypad9, 0x49, 105},
    {SpecialKey::ScrollLock, 0x46, 145},
};
static_assert(std::size(kSpecialKeys) == kSpecialKeyCount);

}  // namespace korvi::key_tables
