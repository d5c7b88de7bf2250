// The key names need no display: GDK's key values are a fixed table.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "app/desktop/screen/GtkKeyNames.h"

namespace korvi::gtk {
namespace {

// A result carries either a special key with character 0 or a character with no special key, and
// both fields are compared, so a key that filled in both would fail. Return and KP_Enter stay
// apart, while ISO_Left_Tab, which GDK reports for Shift+Tab, folds into plain Tab.
TEST(GtkKeyNames, NamedKeysAndCharactersReachTheKeyTables) {
  struct Case {
    uint32_t keyval;
    std::optional<SpecialKey> special;
    char32_t character;
  };
  const Case cases[] = {
      {GDK_KEY_Return, SpecialKey::Enter, 0},         {GDK_KEY_KP_Enter, SpecialKey::KeypadEnter, 0},
      {GDK_KEY_Shift_R, SpecialKey::RightShift, 0},   {GDK_KEY_F12, SpecialKey::F12, 0},
      {GDK_KEY_Left, SpecialKey::Left, 0},            {GDK_KEY_KP_7, SpecialKey::Keypad7, 0},
      {GDK_KEY_ISO_Left_Tab, SpecialKey::Tab, 0},     {GDK_KEY_a, std::nullopt, U'a'},
      {GDK_KEY_exclam, std::nullopt, U'!'},           {GDK_KEY_space, std::nullopt, U' '},
      {GDK_KEY_eacute, std::nullopt, U'\u00E9'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyval);
    const auto key = KeyForKeyval(c.keyval);
    // Ends the test on an empty result, since the next two lines dereference it.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Special, c.special);
    EXPECT_EQ(key->Character, c.character);
  }
}

// These give an empty result, not a key with neither field set.
TEST(GtkKeyNames, KeysWithoutAPlaceInTheTablesAreNotNamed) {
  for (uint32_t keyval : {uint32_t(GDK_KEY_dead_acute), uint32_t(GDK_KEY_AudioMute), uint32_t(GDK_KEY_VoidSymbol), 0u})
    EXPECT_FALSE(KeyForKeyval(keyval)) << keyval;
}

}  // namespace
}  // namespace korvi::gtk
