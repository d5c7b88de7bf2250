// Keys of a physical keyboard sent to the host as they go down and up. A key
// is remembered by the toolkit's hardware code at its press, so its release
// sends the same code even when the modifiers changed in between; keys still
// down when the window loses the keyboard are released, so none stays stuck
// on the host.
//
// Control is held back until the next key or button needs it: Control with
// plus, minus, 0, 1 or the wheel zooms the window's picture, and such a
// shortcut must not reach the host as a stray Control press. Other modifiers
// pressed while a Control waits wait with it (plus is shift+equal on many
// layouts). A modifier pressed and released on its own still reaches the
// host, as a tap.
//
// Typed keys are never logged here: they are secrets as often as not.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "app/frontend/keys/KeyCode.h"
#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/keys/SpecialKey.h"

namespace korvi {

class InputController;

// A key as the toolkit names it when its position is not one of a PC
// keyboard: the character its key types without modifiers, or a named key.
struct PhysicalKey {
  char32_t Character = 0;
  std::optional<SpecialKey> Special;

  static PhysicalKey Typing(char32_t character) { return PhysicalKey{character, std::nullopt}; }
  static PhysicalKey Named(SpecialKey key) { return PhysicalKey{0, key}; }
};

class PhysicalKeyInput {
 public:
  // Receives every key going down (release false) or up (release true).
  using KeySink = std::function<void(bool release, const KeyCode& code)>;

  // `map` must outlive this object.
  PhysicalKeyInput(const KeyCodeMap& map, KeySink sink) : map_(map), sink_(std::move(sink)) {}

  // A key at a known position, with the codes of that position. True when it
  // went to the host (or is held back for it); a key held down repeats as
  // further presses.
  bool Pressed(uint32_t hardwareCode, const KeyCode& code);
  // A key known only by what it types, through the key tables; false when
  // the tables have no complete code for it.
  bool Pressed(uint32_t hardwareCode, const PhysicalKey& key);
  // True when the key was down and its release went to the host (or it was
  // swallowed by a shortcut).
  bool Released(uint32_t hardwareCode);
  // Releases every key still down, in the order they went down.
  void ReleaseAll();
  // Sends the held-back Control presses now: a button or wheel goes out.
  void SendHeld();
  // The held-back Control presses were part of a window shortcut: their
  // releases do not reach the host as taps (a later key still sends them).
  void SwallowHeld();
  std::size_t KeysDown() const { return down_.size(); }

 private:
  struct Down {
    KeyCode code;
    uint64_t order;
    // Held back: not sent yet; a window shortcut used it.
    bool held = false;
    bool usedByShortcut = false;
  };
  bool HeldBack(const KeyCode& code) const;

  const KeyCodeMap& map_;
  const KeySink sink_;
  // Keys down by hardware code, with the press order for ReleaseAll.
  std::map<uint32_t, Down> down_;
  uint64_t presses_ = 0;
};

// Shift, Control, Alt or a Windows key: keys that change others.
bool IsModifierKey(const KeyCode& code);

// A sink that sends keys through the session's input controller, which must
// outlive the sink.
PhysicalKeyInput::KeySink SendToController(InputController& controller);

}  // namespace korvi
