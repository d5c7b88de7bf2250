// The app's root: a tab bar whose second tab (index 1) is the
// RemoteControlNavigationController that shows the sessions launch links open.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/TabBarController.h"

namespace korvi {

class HostSession;

class MainTabBarController : public ui::TabBarController {
 public:
  // Tab 1: where launch links show their session.
  static constexpr int kRemoteControlTab = 1;
  // Portrait, upside down, landscape left and right: 2 + 4 + 8 + 16.
  static constexpr int32_t kSupportedOrientations = 30;

  int32_t SupportedInterfaceOrientations() const { return kSupportedOrientations; }

  // Selects tab 1 and shows the session's screen there. Throws
  // InvalidArgumentError when there is no tab 1 and InvalidCastError when tab
  // 1 is not a RemoteControlNavigationController.
  void HandleUrl(const HostSession& session);
};

}  // namespace korvi
