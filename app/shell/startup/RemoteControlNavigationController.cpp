/*
 * Replaces whatever is stacked above the root with the screen of one session.
 */
#include "app/shell/startup/RemoteControlNavigationController.h"

#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/ScreenController.h"

namespace korvi {

void RemoteControlNavigationController::ShowSession(const HostSession& session) {
  // Built before the pop, so a throw here leaves the stack untouched.
  auto screen = ScreenController(session);
  PopToRoot(false);
  Push(screen, false);
}

}  // namespace korvi
