// The keys of a PC keyboard by where they sit, not by what they type: the
// Linux input layer's key code (evdev; X and Wayland key codes are these plus
// 8) to the PC/AT set-1 scan code of that position and the Windows virtual key
// a US layout gives it. A viewer sends the position and lets the host's own
// layout decide the character, so a German ü or a French é typed on a local
// layout of the same kind arrives as the same key the user pressed.
//
// Keys the on-screen key tables also name carry the same codes as there, so a
// key means the same to the host whichever way it was pressed. One table,
// read by the client and by the test host's checks alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvi {

struct KeyPosition {
  // The Linux input layer's code of the key.
  uint16_t evdevCode = 0;
  // Set-1 make code; E0-prefixed keys as 0x100 plus the byte.
  uint16_t scanCode = 0;
  // The Windows virtual key (of a US layout for the typing keys).
  uint8_t virtualKey = 0;
  // Keypad keys name another key while Num Lock is off (KP_1 is End): its
  // virtual key then; 0 for keys that have one meaning.
  uint8_t virtualKeyNumLockOff = 0;
  // The key's X name on a US layout, for logs and tests.
  std::string_view name;

  uint8_t VirtualKey(bool numLockOn) const {
    return numLockOn || virtualKeyNumLockOff == 0 ? virtualKey : virtualKeyNumLockOff;
  }
};

// Difference between an X (or Wayland) key code and the Linux input layer's.
constexpr uint32_t kXKeycodeOffset = 8;

// The key at `evdevCode`, or nothing for a position that has no key of a PC
// keyboard (media keys, vendor keys).
std::optional<KeyPosition> KeyAtPosition(uint32_t evdevCode);

// The key of this X name (as in the table), or nothing.
std::optional<KeyPosition> KeyNamed(std::string_view name);

// Every key of the table, by evdev code.
std::span<const KeyPosition> AllKeyPositions();

}  // namespace korvi
