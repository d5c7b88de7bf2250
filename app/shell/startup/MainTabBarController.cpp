/*
 * Brings a launch link's session to the front by checking that the tab at the fixed index exists
 * and has the right type, then selecting it and passing the session to its stack.
 */
#include "app/shell/startup/MainTabBarController.h"

#include "app/shell/startup/RemoteControlNavigationController.h"
#include "foundation/core/KorviError.h"

namespace korvi {

void MainTabBarController::HandleUrl(const HostSession& session) {
  const auto& tabs = ViewControllers();
  if (tabs.size() <= static_cast<std::size_t>(kRemoteControlTab)) {
    throw InvalidArgumentError("the tab bar has no remote-control tab");
  }
  auto* stack = dynamic_cast<RemoteControlNavigationController*>(tabs[kRemoteControlTab].get());
  if (stack == nullptr) throw InvalidCastError("the remote-control tab is not a remote-control navigation stack");
  // Selected only after both checks, so a failed check leaves the user's current tab as it was.
  SetSelectedIndex(kRemoteControlTab);
  stack->ShowSession(session);
}

}  // namespace korvi
