/*
 * Turns a session's screen into the view controller a container pushes, checking first that a
 * screen exists, so a null cast result can only mean a wrong type.
 */
#include "app/shell/sessions/ScreenController.h"

#include "app/shell/sessions/HostSession.h"
#include "foundation/core/KorviError.h"

namespace korvi {

std::shared_ptr<ui::ViewController> ScreenController(const HostSession& session) {
  const auto& screen = session.Screen();
  if (!screen) throw InvalidOperationError("the session has no screen to show");
  auto controller = std::dynamic_pointer_cast<ui::ViewController>(screen);
  if (!controller) throw InvalidCastError("the session's screen is not a view controller");
  return controller;
}

}  // namespace korvi
