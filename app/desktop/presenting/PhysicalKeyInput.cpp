/*
 * Turns presses and releases of physical keys into calls on a sink, whose first argument is true
 * for a release. A Control press is held back, as are modifiers that follow while a key waits. The
 * next ordinary key sends them first, while SwallowHeld marks them as used by a shortcut, so that
 * letting go sends nothing. The table of pressed keys, by hardware code, ties these paths
 * together.
 */
#include "app/desktop/presenting/PhysicalKeyInput.h"

#include <algorithm>
#include <vector>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

bool IsModifierKey(const KeyCode& code) {
  static const KeyCodeMap map;
  for (SpecialKey key : {SpecialKey::LeftShift, SpecialKey::LeftControl, SpecialKey::LeftAlt, SpecialKey::LeftWindows,
                         SpecialKey::RightWindows}) {
    if (code.VirtualKey == map.GetVirtualKey(key)) return true;
  }
  return false;
}

bool PhysicalKeyInput::HeldBack(const KeyCode& code) const {
  if (code.VirtualKey == map_.GetVirtualKey(SpecialKey::LeftControl)) return true;
  // Shift, Alt and the Windows keys wait with a Control that waits: ctrl+plus
  // is ctrl+shift+equal on many layouts.
  return IsModifierKey(code) &&
         std::any_of(down_.begin(), down_.end(), [](const auto& entry) { return entry.second.held; });
}

// Returns whether the key was taken. An incomplete code is not recorded.
bool PhysicalKeyInput::Pressed(uint32_t hardwareCode, const KeyCode& code) {
  if (!code.IsComplete()) return false;
  const auto found = down_.find(hardwareCode);
  if (found != down_.end()) {
    // A repeat keeps the code of the first press; a held-back key waits on.
    if (!found->second.held) sink_(false, found->second.code);
    return true;
  }
  if (HeldBack(code)) {
    down_.emplace(hardwareCode, Down{code, presses_++, true});
    return true;
  }
  // With Control (order 0) and Shift (order 1) waiting, pressing equal sends Control, Shift, then
  // equal, so the host sees the modifiers already down.
  SendHeld();
  down_.emplace(hardwareCode, Down{code, presses_++});
  sink_(false, code);
  return true;
}

bool PhysicalKeyInput::Pressed(uint32_t hardwareCode, const PhysicalKey& key) {
  return Pressed(hardwareCode, key.Special ? map_.GetKeyCode(*key.Special) : map_.GetKeyCode(key.Character));
}

bool PhysicalKeyInput::Released(uint32_t hardwareCode) {
  const auto it = down_.find(hardwareCode);
  if (it == down_.end()) return false;
  const Down down = it->second;
  down_.erase(it);
  if (down.held) {
    if (down.usedByShortcut) return true;
    // Pressed and released on its own: a tap the host should see.
    sink_(false, down.code);
  }
  // Uses the code stored at the press, so the host gets a release matching what it saw go down.
  sink_(true, down.code);
  return true;
}

void PhysicalKeyInput::ReleaseAll() {
  std::vector<Down> keys;
  // Held keys are left out because the host never saw them pressed; the rest go up in the order
  // they were pressed.
  for (const auto& [hardware, down] : down_)
    if (!down.held) keys.push_back(down);
  down_.clear();
  std::sort(keys.begin(), keys.end(), [](const Down& a, const Down& b) { return a.order < b.order; });
  for (const Down& key : keys) sink_(true, key.code);
}

void PhysicalKeyInput::SendHeld() {
  std::vector<Down*> held;
  for (auto& [hardware, down] : down_)
    if (down.held) held.push_back(&down);
  std::sort(held.begin(), held.end(), [](const Down* a, const Down* b) { return a->order < b->order; });
  for (Down* key : held) {
    // From here the key counts as sent, so its release reaches the host even if SwallowHeld had
    // marked it earlier.
    key->held = false;
    sink_(false, key->code);
  }
}

void PhysicalKeyInput::SwallowHeld() {
  for (auto& [hardware, down] : down_)
    if (down.held) down.usedByShortcut = true;
}

PhysicalKeyInput::KeySink SendToController(InputController& controller) {
  // The sink keeps a reference, so the controller must outlive it.
  return [&controller](bool release, const KeyCode& code) {
    // Only complete codes reach a sink; both fit the key message's fields.
    const auto virtualKey = uint8_t(code.VirtualKey);
    const auto scanCode = uint16_t(code.ScanCode);
    if (release) {
      controller.KeyUp(virtualKey, KeyStrokeSender::kKeyExtra, scanCode);
    } else {
      controller.KeyDown(virtualKey, KeyStrokeSender::kKeyExtra, scanCode);
    }
  };
}

}  // namespace korvi
