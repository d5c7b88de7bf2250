/*
 * Holds a constant table of keyboard positions and answers lookups in it by evdev code or by name.
 * Code lookups use a binary search, which depends on the rows being in ascending order; a
 * compile-time check enforces that. Name lookups scan the rows from the start. Both return a copy
 * of the row, or nothing when no row matches. The table never changes after compilation, so
 * lookups need no lock and no set-up.
 */
#include "remotecontrol/input/KeyPositions.h"

#include <algorithm>
#include <array>

namespace korvi {

namespace {

// By evdev code, ascending. Print Screen, Num Lock and the right-hand keys
// carry the codes of the on-screen key tables; Pause shares Num Lock's scan
// byte (its real make code is the E1 sequence the message cannot carry) and
// is told apart by its virtual key.
constexpr KeyPosition kKeys[] = {
    {1, 0x01, 27, 0, "Escape"},
    {2, 0x02, 49, 0, "1"},
    {3, 0x03, 50, 0, "2"},
    {4, 0x04, 51, 0, "3"},
    {5, 0x05, 52, 0, "4"},
    {6, 0x06, 53, 0, "5"},
    {7, 0x07, 54, 0, "6"},
    {8, 0x08, 55, 0, "7"},
    {9, 0x09, 56, 0, "8"},
    {10, 0x0A, 57, 0, "9"},
    {11, 0x0B, 48, 0, "0"},
    {12, 0x0C, 189, 0, "minus"},
    {13, 0x0D, 187, 0, "equal"},
    {14, 0x0E, 8, 0, "BackSpace"},
    {15, 0x0F, 9, 0, "Tab"},
    {16, 0x10, 81, 0, "q"},
    {17, 0x11, 87, 0, "w"},
    {18, 0x12, 69, 0, "e"},
    {19, 0x13, 82, 0, "r"},
    {20, 0x14, 84, 0, "t"},
    {21, 0x15, 89, 0, "y"},
    {22, 0x16, 85, 0, "u"},
    {23, 0x17, 73, 0, "i"},
    {24, 0x18, 79, 0, "o"},
    {25, 0x19, 80, 0, "p"},
    {26, 0x1A, 219, 0, "bracketleft"},
    {27, 0x1B, 221, 0, "bracketright"},
    {28, 0x1C, 13, 0, "Return"},
    {29, 0x1D, 17, 0, "Control_L"},
    {30, 0x1E, 65, 0, "a"},
    {31, 0x1F, 83, 0, "s"},
    {32, 0x20, 68, 0, "d"},
    {33, 0x21, 70, 0, "f"},
    {34, 0x22, 71, 0, "g"},
    {35, 0x23, 72, 0, "h"},
    {36, 0x24, 74, 0, "j"},
    {37, 0x25, 75, 0, "k"},
    {38, 0x26, 76, 0, "l"},
    {39, 0x27, 186, 0, "semicolon"},
    {40, 0x28, 222, 0, "apostrophe"},
    {41, 0x29, 192, 0, "grave"},
    {42, 0x2A, 16, 0, "Shift_L"},
    {43, 0x2B, 220, 0, "backslash"},
    {44, 0x2C, 90, 0, "z"},
    {45, 0x2D, 88, 0, "x"},
    {46, 0x2E, 67, 0, "c"},
    {47, 0x2F, 86, 0, "v"},
    {48, 0x30, 66, 0, "b"},
    {49, 0x31, 78, 0, "n"},
    {50, 0x32, 77, 0, "m"},
    {51, 0x33, 188, 0, "comma"},
    {52, 0x34, 190, 0, "period"},
    {53, 0x35, 191, 0, "slash"},
    {54, 0x36, 16, 0, "Shift_R"},
    {55, 0x37, 106, 0, "KP_Multiply"},
    {56, 0x38, 18, 0, "Alt_L"},
    {57, 0x39, 32, 0, "space"},
    {58, 0x3A, 20, 0, "Caps_Lock"},
    {59, 0x3B, 112, 0, "F1"},
    {60, 0x3C, 113, 0, "F2"},
    {61, 0x3D, 114, 0, "F3"},
    {62, 0x3E, 115, 0, "F4"},
    {63, 0x3F, 116, 0, "F5"},
    {64, 0x40, 117, 0, "F6"},
    {65, 0x41, 118, 0, "F7"},
    {66, 0x42, 119, 0, "F8"},
    {67, 0x43, 120, 0, "F9"},
    {68, 0x44, 121, 0, "F10"},
    {69, 0x45, 144, 0, "Num_Lock"},
    {70, 0x46, 145, 0, "Scroll_Lock"},
    {71, 0x47, 103, 36, "KP_7"},
    {72, 0x48, 104, 38, "KP_8"},
    {73, 0x49, 105, 33, "KP_9"},
    {74, 0x4A, 109, 0, "KP_Subtract"},
    {75, 0x4B, 100, 37, "KP_4"},
    {76, 0x4C, 101, 12, "KP_5"},
    {77, 0x4D, 102, 39, "KP_6"},
    {78, 0x4E, 107, 0, "KP_Add"},
    {79, 0x4F, 97, 35, "KP_1"},
    {80, 0x50, 98, 40, "KP_2"},
    {81, 0x51, 99, 34, "KP_3"},
    {82, 0x52, 96, 45, "KP_0"},
    {83, 0x53, 110, 46, "KP_Decimal"},
    {86, 0x56, 226, 0, "less"},
    {87, 0x57, 122, 0, "F11"},
    {88, 0x58, 123, 0, "F12"},
    {89, 0x73, 193, 0, "slash_ro"},
    {96, 0x11C, 13, 0, "KP_Enter"},
    {97, 0x11D, 17, 0, "Control_R"},
    {98, 0x135, 111, 0, "KP_Divide"},
    {99, 0x12A, 42, 0, "Print"},
    {100, 0x138, 18, 0, "Alt_R"},
    {102, 0x147, 36, 0, "Home"},
    {103, 0x148, 38, 0, "Up"},
    {104, 0x149, 33, 0, "Prior"},
    {105, 0x14B, 37, 0, "Left"},
    {106, 0x14D, 39, 0, "Right"},
    {107, 0x14F, 35, 0, "End"},
    {108, 0x150, 40, 0, "Down"},
    {109, 0x151, 34, 0, "Next"},
    {110, 0x152, 45, 0, "Insert"},
    {111, 0x153, 46, 0, "Delete"},
    {119, 0x45, 19, 0, "Pause"},
    {125, 0x15B, 91, 0, "Super_L"},
    {126, 0x15C, 92, 0, "Super_R"},
    {127, 0x15D, 93, 0, "Menu"},
    {183, 0x64, 124, 0, "F13"},
    {184, 0x65, 125, 0, "F14"},
    {185, 0x66, 126, 0, "F15"},
    {186, 0x67, 127, 0, "F16"},
    {187, 0x68, 128, 0, "F17"},
    {188, 0x69, 129, 0, "F18"},
    {189, 0x6A, 130, 0, "F19"},
    {190, 0x6B, 131, 0, "F20"},
    {191, 0x6C, 132, 0, "F21"},
    {192, 0x6D, 133, 0, "F22"},
    {193, 0x6E, 134, 0, "F23"},
    {194, 0x76, 135, 0, "F24"},
};

// Compares each row with the one before it. Equal codes fail as well as falling ones, so a row
// added twice under one code is caught too.
constexpr bool Ascending() {
  for (std::size_t i = 1; i < std::size(kKeys); ++i)
    if (kKeys[i - 1].evdevCode >= kKeys[i].evdevCode) return false;
  return true;
}
// A row inserted out of order stops the build here instead of making some keys impossible to find
// at run time.
static_assert(Ascending(), "the table is searched by halves");

}  // namespace

// Takes the evdev code, so an X key code must have kXKeycodeOffset subtracted first: X code 38
// gives 30, the "a" row. The parameter is 32 bits wide and is compared unshortened, so 65537 does
// not wrap round to match code 1.
std::optional<KeyPosition> KeyAtPosition(uint32_t evdevCode) {
  const auto it = std::lower_bound(std::begin(kKeys), std::end(kKeys), evdevCode,
                                   [](const KeyPosition& key, uint32_t code) { return key.evdevCode < code; });
  // lower_bound gives the first row whose code is not smaller, which need not be a match. Code 84
  // has no row and lands on 86, so the codes must be compared; a code above 194 lands on the end,
  // which must not be dereferenced.
  if (it == std::end(kKeys) || it->evdevCode != evdevCode) return std::nullopt;
  return *it;
}

// The match is exact and case-sensitive: "a" finds the letter key, "A" finds nothing.
std::optional<KeyPosition> KeyNamed(std::string_view name) {
  // The rows are ordered by code, not by name, so a binary search would not work here.
  const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [name](const KeyPosition& key) { return key.name == name; });
  if (it == std::end(kKeys)) return std::nullopt;
  return *it;
}

// The span views the static table itself, so it stays valid for the whole run of the program.
std::span<const KeyPosition> AllKeyPositions() { return kKeys; }

}  // namespace korvi
