// What the headless run needs of the screen that shows a session: the remote
// screen as drawn (frame buffer with the cursor) and a clean disconnect.
#pragma once

#include <functional>
#include <optional>

#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace korvi {

struct HeadlessScreenAccess {
  // The remote screen with its cursor; empty before the first frame. Main thread.
  std::function<graphics::Image()> snapshot;
  // Closes the session cleanly; the screen then reports that it closed. Main thread.
  std::function<void()> disconnect;
};

// The access to a session's screen, or nothing when screen is not a
// remote-control screen.
std::optional<HeadlessScreenAccess> AccessScreen(ui::ViewController& screen);

}  // namespace korvi
