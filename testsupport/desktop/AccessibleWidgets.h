// Widgets found the way assistive technology finds them: through the desktop's
// accessibility tree (AT-SPI), by role and accessible name, with the place the
// toolkit reports for them. Tests then click where a person would see the
// widget, without reading pixels.
//
// AccessibilityBus gives the programs started while it lives a private
// session bus, on which the accessibility bus is started on demand; the
// tree is read by the AT-SPI Python bindings (python3-pyatspi).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace korvi {

class AccessibilityBus {
 public:
  // Why this machine cannot read accessibility trees, or nothing.
  static std::optional<std::string> Unavailable();

  // Starts the bus and points this process's environment (inherited by the
  // programs it starts) at it; throws std::runtime_error when it does not start.
  // The accessibility bus it starts on demand keeps its socket in a folder of
  // this bus's own: with the user's, tests running at once would take over
  // each other's accessibility bus.
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

 private:
  std::filesystem::path runtime_;
  std::unique_ptr<ChildProcess> daemon_;
  std::optional<std::string> previous_;
};

struct AccessibleBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
  // Its states as AT-SPI names them ("pressed" for a toggle that is on, "sensitive", ...).
  std::set<std::string> states;
  std::pair<int32_t, int32_t> Centre() const { return {x + width / 2, y + height / 2}; }
};

// The first shown widget of this role ("push button", "label", ...) and
// accessible name in any application on the bus, in its window's
// coordinates; waits up to `limit` for it to appear.
std::optional<AccessibleBox> FindAccessible(const std::string& role, const std::string& name,
                                            std::chrono::milliseconds limit);

// The names of every shown widget of this role in any application on the
// bus, read in one look at the tree.
std::vector<std::string> ShownAccessibleNames(const std::string& role);

}  // namespace korvi
