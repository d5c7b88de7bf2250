// A place on the screen where the user can latch modifier keys (a keyboard's
// toggle keys, the pointer pop-up's Shift, Control and Alt, the typed text's
// automatic Shift). A stroke holds every latched key down and then releases
// every latch. Main thread only.
#pragma once

#include <vector>

#include "app/frontend/keys/KeyCode.h"

namespace korvi {

class IModifierKeySource {
 public:
  virtual ~IModifierKeySource() = default;
  // The keys latched now, in the source's order; may be empty.
  virtual std::vector<KeyCode> GetKeys() = 0;
  // Releases every latch of the source.
  virtual void Reset() = 0;
};

}  // namespace korvi
