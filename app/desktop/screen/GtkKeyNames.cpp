/*
 * Turns a GDK key value into the key the front end sends, in two stages: a fixed table of named
 * keys is searched first, and a value not found there is converted to the Unicode character it
 * types. GtkRemoteScreenArea::OnKey comes here only for a press whose hardware position
 * KeyAtPosition does not know, and passes a key value translated without modifiers. An empty
 * result makes OnKey report the press as not taken. The lookup keeps no state between calls.
 */
#include "app/desktop/screen/GtkKeyNames.h"

#include <gdk/gdk.h>

#include <array>
#include <utility>

namespace korvi::gtk {

namespace {

// Every named key a desktop keyboard sends, to the front end's own names.
constexpr std::array<std::pair<uint32_t, SpecialKey>, 62> kNamedKeys{{
    {GDK_KEY_Return, SpecialKey::Enter},
    {GDK_KEY_ISO_Enter, SpecialKey::Enter},
    {GDK_KEY_BackSpace, SpecialKey::Backspace},
    {GDK_KEY_Tab, SpecialKey::Tab},
    {GDK_KEY_ISO_Left_Tab, SpecialKey::Tab},
    {GDK_KEY_Caps_Lock, SpecialKey::CapsLock},
    {GDK_KEY_Shift_L, SpecialKey::LeftShift},
    {GDK_KEY_Control_L, SpecialKey::LeftControl},
    {GDK_KEY_Super_L, SpecialKey::LeftWindows},
    {GDK_KEY_Meta_L, SpecialKey::LeftWindows},
    {GDK_KEY_Alt_L, SpecialKey::LeftAlt},
    {GDK_KEY_Shift_R, SpecialKey::RightShift},
    {GDK_KEY_Control_R, SpecialKey::RightControl},
    {GDK_KEY_Super_R, SpecialKey::RightWindows},
    {GDK_KEY_Meta_R, SpecialKey::RightWindows},
    {GDK_KEY_Alt_R, SpecialKey::RightAlt},
    {GDK_KEY_ISO_Level3_Shift, SpecialKey::RightAlt},
    {GDK_KEY_Menu, SpecialKey::Apps},
    {GDK_KEY_Escape, SpecialKey::Escape},
    {GDK_KEY_F1, SpecialKey::F1},
    {GDK_KEY_F2, SpecialKey::F2},
    {GDK_KEY_F3, SpecialKey::F3},
    {GDK_KEY_F4, SpecialKey::F4},
    {GDK_KEY_F5, SpecialKey::F5},
    {GDK_KEY_F6, SpecialKey::F6},
    {GDK_KEY_F7, SpecialKey::F7},
    {GDK_KEY_F8, SpecialKey::F8},
    {GDK_KEY_F9, SpecialKey::F9},
    {GDK_KEY_F10, SpecialKey::F10},
    {GDK_KEY_F11, SpecialKey::F11},
    {GDK_KEY_F12, SpecialKey::F12},
    {GDK_KEY_Print, SpecialKey::PrintScreen},
    {GDK_KEY_Insert, SpecialKey::Insert},
    {GDK_KEY_Home, SpecialKey::Home},
    {GDK_KEY_Page_Up, SpecialKey::PageUp},
    {GDK_KEY_Delete, SpecialKey::Delete},
    {GDK_KEY_End, SpecialKey::End},
    {GDK_KEY_Page_Down, SpecialKey::PageDown},
    {GDK_KEY_Up, SpecialKey::Up},
    {GDK_KEY_Left, SpecialKey::Left},
    {GDK_KEY_Down, SpecialKey::Down},
    {GDK_KEY_Right, SpecialKey::Right},
    {GDK_KEY_Num_Lock, SpecialKey::NumLock},
    {GDK_KEY_KP_Divide, SpecialKey::KeypadDivide},
    {GDK_KEY_KP_Multiply, SpecialKey::KeypadMultiply},
    {GDK_KEY_KP_Subtract, SpecialKey::KeypadMinus},
    {GDK_KEY_KP_Add, SpecialKey::KeypadPlus},
    {GDK_KEY_KP_Enter, SpecialKey::KeypadEnter},
    {GDK_KEY_KP_Decimal, SpecialKey::KeypadDecimal},
    {GDK_KEY_KP_0, SpecialKey::Keypad0},
    {GDK_KEY_KP_1, SpecialKey::Keypad1},
    {GDK_KEY_KP_2, SpecialKey::Keypad2},
    {GDK_KEY_KP_3, SpecialKey::Keypad3},
    {GDK_KEY_KP_4, SpecialKey::Keypad4},
    {GDK_KEY_KP_5, SpecialKey::Keypad5},
    {GDK_KEY_KP_6, SpecialKey::Keypad6},
    {GDK_KEY_KP_7, SpecialKey::Keypad7},
    {GDK_KEY_KP_8, SpecialKey::Keypad8},
    {GDK_KEY_KP_9, SpecialKey::Keypad9},
    {GDK_KEY_Scroll_Lock, SpecialKey::ScrollLock},
    // With Num Lock off the keypad's digit keys name their navigation keys;
    // the host keeps its own Num Lock state, so they go as the digit keys.
    {GDK_KEY_KP_Insert, SpecialKey::Keypad0},
    {GDK_KEY_KP_Delete, SpecialKey::KeypadDecimal},
}};

}  // namespace

// Case is not folded here: GDK_KEY_a gives the character 'a' and GDK_KEY_A gives 'A', so the
// caller must pass the value without Shift for one key to keep one name.
std::optional<PhysicalKey> KeyForKeyval(uint32_t keyval) {
  // The table has to be searched before the character conversion, because keypad keys also have
  // characters: GDK_KEY_KP_Add would convert to '+' and lose its identity as KeypadPlus.
  for (const auto& [gdkKey, special] : kNamedKeys) {
    if (gdkKey == keyval) return PhysicalKey::Named(special);
  }
  // GDK returns 0 for a key value with no character, and the range check below turns that into an
  // empty result as well.
  const uint32_t character = gdk_keyval_to_unicode(keyval);
  // Control characters come only from named keys, handled above.
  if (character < 0x20 || character == 0x7F) return std::nullopt;
  // Space is the lowest character to get this far: GDK_KEY_space converts to 0x20, which just
  // passes the check.
  return PhysicalKey::Typing(char32_t(character));
}

}  // namespace korvi::gtk
