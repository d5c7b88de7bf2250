// Keys of a physical keyboard sent to the host as they go down and up, through
// the same key tables the on-screen keyboard uses. A key is remembered by the
// toolkit's hardware code at its press, so its release sends the same code
// even when the modifiers changed in between; keys still down when the window
// loses the keyboard are released, so none stays stuck on the host.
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

// A physical key as the toolkit names it: the character its key types
// without modifiers, or a named key.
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

  // True when the key has both codes in the tables and went to the host; a
  // key held down repeats as further presses.
  bool Pressed(uint32_t hardwareCode, const PhysicalKey& key);
  // True when the key was down and its release went to the host.
  bool Released(uint32_t hardwareCode);
  // Releases every key still down, in the order they went down.
  void ReleaseAll();
  std::size_t KeysDown() const { return down_.size(); }

 private:
  const KeyCodeMap& map_;
  const KeySink sink_;
  // Keys down by hardware code, with the press order for ReleaseAll.
  struct Down {
    KeyCode code;
    uint64_t order;
  };
  std::map<uint32_t, Down> down_;
  uint64_t presses_ = 0;
};

// A sink that sends keys through the session's input controller, which must
// outlive the sink.
PhysicalKeyInput::KeySink SendToController(InputController& controller);

}  // namespace korvi
