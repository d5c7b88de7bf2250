// The keyboard's positions and the on-screen key tables must name a key with
// the same codes, whichever way the user pressed it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/frontend/keys/KeyCodeMap.h"
#include "remotecontrol/input/KeyPositions.h"

namespace korvi {
namespace {

// Looks each key up twice, by name among the keyboard positions and by value in the key map, and
// expects the same codes. The named list is a selection: F2 to F11 and several keypad digits are
// not compared here.
TEST(KeyPositionsTest, AgreeWithTheKeyTablesOnEveryKeyBoth) {
  const KeyCodeMap map;
  // The strings are X keysym names, which differ from the enum's in places: page up is "Prior",
  // page down is "Next" and the Windows keys are "Super".
  const std::pair<SpecialKey, const char*> named[] = {
      {SpecialKey::Enter, "Return"},         {SpecialKey::Backspace, "BackSpace"},
      {SpecialKey::Tab, "Tab"},              {SpecialKey::CapsLock, "Caps_Lock"},
      {SpecialKey::LeftShift, "Shift_L"},    {SpecialKey::LeftControl, "Control_L"},
      {SpecialKey::LeftWindows, "Super_L"},  {SpecialKey::LeftAlt, "Alt_L"},
      {SpecialKey::RightShift, "Shift_R"},   {SpecialKey::RightControl, "Control_R"},
      {SpecialKey::RightWindows, "Super_R"}, {SpecialKey::RightAlt, "Alt_R"},
      {SpecialKey::Apps, "Menu"},            {SpecialKey::Escape, "Escape"},
      {SpecialKey::F1, "F1"},                {SpecialKey::F12, "F12"},
      {SpecialKey::PrintScreen, "Print"},    {SpecialKey::Insert, "Insert"},
      {SpecialKey::Home, "Home"},            {SpecialKey::PageUp, "Prior"},
      {SpecialKey::Delete, "Delete"},        {SpecialKey::End, "End"},
      {SpecialKey::PageDown, "Next"},        {SpecialKey::Up, "Up"},
      {SpecialKey::Left, "Left"},            {SpecialKey::Down, "Down"},
      {SpecialKey::Right, "Right"},          {SpecialKey::NumLock, "Num_Lock"},
      {SpecialKey::KeypadDivide, "KP_Divide"}, {SpecialKey::KeypadMultiply, "KP_Multiply"},
      {SpecialKey::KeypadMinus, "KP_Subtract"}, {SpecialKey::KeypadPlus, "KP_Add"},
      {SpecialKey::KeypadEnter, "KP_Enter"}, {SpecialKey::KeypadDecimal, "KP_Decimal"},
      {SpecialKey::Keypad0, "KP_0"},         {SpecialKey::Keypad5, "KP_5"},
      {SpecialKey::Keypad9, "KP_9"},         {SpecialKey::ScrollLock, "Scroll_Lock"},
  };
  for (const auto& [key, name] : named) {
    // A failed lookup has to end the test here, since the lines after it dereference the result.
    const auto position = KeyNamed(name);
    ASSERT_TRUE(position) << name;
    EXPECT_EQ(position->scanCode, map.GetScanCode(key)) << name;
    // The tables give the keypad as with Num Lock on.
    EXPECT_EQ(position->VirtualKey(true), map.GetVirtualKey(key)) << name;
  }
  // The typing keys: letters, digits and the US punctuation keys.
  const std::pair<char32_t, const char*> typing[] = {
      {U'`', "grave"},      {U'-', "minus"},     {U'=', "equal"},      {U'[', "bracketleft"},
      {U']', "bracketright"}, {U'\\', "backslash"}, {U';', "semicolon"}, {U'\'', "apostrophe"},
      {U',', "comma"},      {U'.', "period"},    {U'/', "slash"},      {U' ', "space"},
  };
  // These keys do not depend on Num Lock, so the stored virtualKey is compared directly. The
  // characters are the unshifted ones, because a position names the key and not what Shift makes
  // of it.
  for (const auto& [character, name] : typing) {
    const auto position = KeyNamed(name);
    ASSERT_TRUE(position) << name;
    EXPECT_EQ(position->scanCode, map.GetScanCode(character)) << name;
    EXPECT_EQ(position->virtualKey, map.GetVirtualKey(character)) << name;
  }
  // Letters and digits are named by the character itself. A digit here is the key in the top row;
  // the keypad's digits have names starting with "KP_".
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789")) {
    const auto position = KeyNamed(std::string(1, c));
    ASSERT_TRUE(position) << c;
    EXPECT_EQ(position->scanCode, map.GetScanCode(char32_t(c))) << c;
    EXPECT_EQ(position->virtualKey, map.GetVirtualKey(char32_t(c))) << c;
  }
}

// With Num Lock off a keypad key answers as the navigation key printed on it: KP_1 goes from 97 to
// 35 (End) and KP_Decimal from 110 to 46 (Delete). KP_Add has no second meaning and stays 107
// either way.
TEST(KeyPositionsTest, KeypadNamesItsNavigationKeyWithNumLockOff) {
  const struct {
    const char* name;
    uint8_t on, off;
  } cases[] = {{"KP_1", 97, 35}, {"KP_9", 105, 33}, {"KP_5", 101, 12}, {"KP_Decimal", 110, 46}, {"KP_Add", 107, 107}};
  for (const auto& c : cases) {
    const auto position = KeyNamed(c.name);
    ASSERT_TRUE(position) << c.name;
    EXPECT_EQ(position->VirtualKey(true), c.on) << c.name;
    EXPECT_EQ(position->VirtualKey(false), c.off) << c.name;
  }
}

// The codes mix gaps inside the usual range with values far beyond it, so the lookup must cope
// with any 32-bit number rather than index blindly.
TEST(KeyPositionsTest, UnknownPositionsAndNamesFindNothing) {
  for (uint32_t code : {0u, 84u, 113u, 240u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(KeyAtPosition(code)) << code;
  EXPECT_FALSE(KeyNamed(""));
  EXPECT_FALSE(KeyNamed("XF86AudioMute"));
  // A round trip through the table: each entry must be found again by its own evdev code. Two
  // differently named entries sharing one code would fail, as the lookup can return only one of
  // them.
  for (const KeyPosition& key : AllKeyPositions()) {
    const auto found = KeyAtPosition(key.evdevCode);
    ASSERT_TRUE(found) << key.name;
    EXPECT_EQ(found->name, key.name);
  }
}

}  // namespace
}  // namespace korvi
