#include "app/desktop/presenting/PhysicalKeyInput.h"

#include <algorithm>
#include <vector>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

bool PhysicalKeyInput::Pressed(uint32_t hardwareCode, const PhysicalKey& key) {
  const KeyCode code = key.Special ? map_.GetKeyCode(*key.Special) : map_.GetKeyCode(key.Character);
  if (!code.IsComplete()) return false;
  const auto [it, fresh] = down_.try_emplace(hardwareCode, Down{code, presses_++});
  // A repeat keeps the code of the first press.
  sink_(false, fresh ? code : it->second.code);
  return true;
}

bool PhysicalKeyInput::Released(uint32_t hardwareCode) {
  const auto it = down_.find(hardwareCode);
  if (it == down_.end()) return false;
  const KeyCode code = it->second.code;
  down_.erase(it);
  sink_(true, code);
  return true;
}

void PhysicalKeyInput::ReleaseAll() {
  std::vector<Down> keys;
  for (const auto& [hardware, down] : down_) keys.push_back(down);
  down_.clear();
  std::sort(keys.begin(), keys.end(), [](const Down& a, const Down& b) { return a.order < b.order; });
  for (const Down& key : keys) sink_(true, key.code);
}

PhysicalKeyInput::KeySink SendToController(InputController& controller) {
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
