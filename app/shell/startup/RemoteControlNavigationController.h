// The navigation stack of the app's second tab, where launch links show their
// session's screen. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/NavigationController.h"

namespace korvi {

class HostSession;

class RemoteControlNavigationController : public ui::NavigationController {
 public:
  using ui::NavigationController::NavigationController;

  // Back to the root, then the session's screen on top, both without
  // animation. Throws as ScreenController does, leaving the stack at its root.
  void ShowSession(const HostSession& session);
};

}  // namespace korvi
