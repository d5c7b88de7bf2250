// The US key tables: characters and named keys to the codes the host reads.
#include "app/frontend/keys/KeyCodeMap.h"

#include <gtest/gtest.h>

#include "app/frontend/keys/KeyCodeTables.h"

namespace korvi {
namespace {

// One character with its expected codes; -1 in both code fields means the map has no entry for it.
struct CharCase {
  char32_t character;
  int32_t scanCode;
  int32_t virtualKey;
  bool needsShift;
};

// Characters on the same key share their codes and differ only in needsShift: '?' and '/' are both
// 0x35 and 191. An upper-case letter reports false as well, because the shift list leaves letters
// out; KeyboardIntercepter tests for A to Z itself.
TEST(KeyCodeMapTest, CharactersGiveTheirKeysCodes) {
  const CharCase cases[] = {
      {U'a', 0x1E, 65, false}, {U'A', 0x1E, 65, false}, {U'z', 0x2C, 90, false},
      {U'?', 0x35, 191, true}, {U'/', 0x35, 191, false}, {U'!', 0x02, 49, true},
      {U'1', 0x02, 49, false}, {U'*', 0x09, 56, true},  {U')', 0x0B, 48, true},
      {U'\n', 0x1C, 13, false}, {U' ', 0x39, 32, false}, {U'"', 0x28, 222, true},
      {U'|', 0x2B, 220, true}, {U'~', 0x29, 192, true}, {U'_', 0x0C, 189, true},
      // No entry: tab, carriage return, control characters, anything beyond ASCII.
      {U'\t', -1, -1, false},  {U'\r', -1, -1, false},  {0x7F, -1, -1, false},
      {U'\u00E9', -1, -1, false}, {U'\u00C9', -1, -1, false}, {0xD83D, -1, -1, false},
      {0x1F600, -1, -1, false},
  };
  const KeyCodeMap map;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.character));
    const KeyCode code = map.GetKeyCode(c.character);
    EXPECT_EQ(code.ScanCode, c.scanCode);
    EXPECT_EQ(code.VirtualKey, c.virtualKey);
    // The map never attaches Shift to these codes as a modifier list; a caller has to ask
    // NeedsShift and press it separately.
    EXPECT_EQ(code.Modifiers, nullptr);
    EXPECT_EQ(map.NeedsShift(c.character), c.needsShift);
  }
}

TEST(KeyCodeMapTest, LowerCaseLetterEqualsUpperCase) {
  const KeyCodeMap map;
  // Upper case lies 32 below lower case in ASCII: 'a' is 97 and 'A' is 65.
  for (char32_t c = U'a'; c <= U'z'; ++c) EXPECT_EQ(map.GetKeyCode(c), map.GetKeyCode(c - 32));
}

// Counting up to 0x2FF, well past ASCII, catches a stray extra entry, while the loop over kShifted
// catches a listed character that the lookup misses. The 21 are the ten shifted digits and eleven
// shifted punctuation keys of a US keyboard.
TEST(KeyCodeMapTest, ShiftListHoldsExactlyTheTwentyOneShiftedCharacters) {
  const KeyCodeMap map;
  int shifted = 0;
  for (char32_t c = 0; c < 0x300; ++c) shifted += map.NeedsShift(c) ? 1 : 0;
  EXPECT_EQ(shifted, 21);
  for (char32_t c : key_tables::kShifted) EXPECT_TRUE(map.NeedsShift(c));
}

// Compares whether each lookup fails, not the codes themselves, so a character entered in only one
// of the two tables is caught.
TEST(KeyCodeMapTest, EveryCharacterWithAScanCodeHasAVirtualKey) {
  const KeyCodeMap map;
  for (char32_t c = 0; c < 0x300; ++c)
    EXPECT_EQ(map.GetScanCode(c) == -1, map.GetVirtualKey(c) == -1) << static_cast<uint32_t>(c);
}

struct SpecialCase {
  SpecialKey key;
  int32_t scanCode;
  int32_t virtualKey;
};

// Scan codes above 0xFF keep apart keys that share a low byte: KeypadEnter is 0x11C where Enter is
// 0x1C, both with virtual key 13. The value 55 is the first one past ScrollLock.
TEST(KeyCodeMapTest, NamedKeysGiveTheTablesValues) {
  const SpecialCase cases[] = {
      {SpecialKey::Enter, 0x1C, 13},         {SpecialKey::Backspace, 0x0E, 8},
      {SpecialKey::RightShift, 0x36, 16},    {SpecialKey::LeftShift, 0x2A, 16},
      {SpecialKey::RightControl, 0x11D, 17}, {SpecialKey::RightAlt, 0x138, 18},
      {SpecialKey::LeftWindows, 0x15B, 91},  {SpecialKey::Apps, 0x15D, 93},
      {SpecialKey::F1, 0x3B, 112},           {SpecialKey::F10, 0x44, 121},
      {SpecialKey::F11, 0x57, 122},          {SpecialKey::F12, 0x58, 123},
      // Print Screen as the host expects it: E0 2A with virtual key 42.
      {SpecialKey::PrintScreen, 0x12A, 42},  {SpecialKey::PageUp, 0x149, 33},
      {SpecialKey::End, 0x14F, 35},          {SpecialKey::Right, 0x14D, 39},
      {SpecialKey::KeypadEnter, 0x11C, 13},  {SpecialKey::Keypad9, 0x49, 105},
      {SpecialKey::ScrollLock, 0x46, 145},
      // Values that name no key.
      {static_cast<SpecialKey>(55), -1, -1}, {static_cast<SpecialKey>(-1), -1, -1},
      {static_cast<SpecialKey>(0x7FFFFFFF), -1, -1},
  };
  const KeyCodeMap map;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    EXPECT_EQ(map.GetKeyCode(c.key), KeyCode(c.scanCode, c.virtualKey));
  }
}

// The run ends at F10 (0x44, 121). F11 continues the virtual keys with 122, but its scan code
// jumps to 0x57, so it cannot join this loop.
TEST(KeyCodeMapTest, FunctionKeysOneToTenAreConsecutive) {
  const KeyCodeMap map;
  for (int i = 0; i < 10; ++i) {
    const auto key = static_cast<SpecialKey>(static_cast<int>(SpecialKey::F1) + i);
    EXPECT_EQ(map.GetScanCode(key), 0x3B + i);
    EXPECT_EQ(map.GetVirtualKey(key), 112 + i);
  }
}

// Modifier lists are compared by pointer, not by content: the copy holds the same key and still
// makes the codes unequal. KeyStrokeSender drops duplicates with this comparison, so one key
// carrying two separate lists would count as two.
TEST(KeyCodeMapTest, CodesAreEqualOnlyWithTheSameModifierList) {
  const auto list = std::make_shared<const KeyCode::List>(KeyCode::List{KeyCode(0x1D, 17)});
  const auto copy = std::make_shared<const KeyCode::List>(*list);
  EXPECT_EQ(KeyCode(0x1E, 65, list), KeyCode(0x1E, 65, list));
  EXPECT_NE(KeyCode(0x1E, 65, list), KeyCode(0x1E, 65, copy));
  EXPECT_NE(KeyCode(0x1E, 65, list), KeyCode(0x1E, 65));
}

}  // namespace
}  // namespace korvi
