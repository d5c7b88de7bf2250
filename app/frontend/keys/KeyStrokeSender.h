// Sends every key of one remote-control session as a complete stroke: the
// modifiers latched anywhere go down, the key goes down and up, the modifiers
// come up in the same order, and every latch is released.
//
// Sources are held weakly: a keyboard or pop-up that goes away before the
// session simply stops taking part. Main thread only; no locks.
#pragma once

#include <memory>
#include <vector>

#include "app/frontend/keys/IModifierKeySource.h"
#include "app/frontend/keys/KeyCode.h"

namespace korvi {

class InputController;

class KeyStrokeSender {
 public:
  // The value handed to the controller with every key; it only reaches the log.
  static constexpr int32_t kKeyExtra = 1;

  // `controller` must outlive the sender.
  explicit KeyStrokeSender(InputController& controller) : controller_(controller) {}

  // Appends a source; the same source added twice is asked twice (its keys
  // still go out once).
  void AddSource(const std::shared_ptr<IModifierKeySource>& source);
  // One complete stroke. No -1 test: a missing code goes out as 0xFF (virtual
  // key) or 0xFFFF (scan code); callers holding partial codes check first.
  void SendKey(const KeyCode& code);
  // Presses (release false) or releases (release true) `extra` followed by
  // every source's keys, each distinct key once, in first-named order for
  // both. The remote view calls it around pointer clicks.
  void PressModifiers(bool release, const KeyCode::List* extra);
  // Resets every live source in registration order.
  void ResetSources();

 private:
  void Key(bool release, const KeyCode& code);
  std::vector<std::shared_ptr<IModifierKeySource>> LiveSources();

  InputController& controller_;
  std::vector<std::weak_ptr<IModifierKeySource>> sources_;
};

}  // namespace korvi
