// What the headless run needs of the screen that shows a session: the remote
// screen as drawn (frame buffer with the cursor), a clean disconnect, and the
// alert the screen puts up, which no one else could answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/frontend/screen/RCLayer.h"
#include "platform/ui/ViewController.h"

namespace korvi {

struct HeadlessScreenAccess {
  // How many times the remote screen has changed (RemoteFrameBuffer's
  // ChangeCount), or nothing before the host's first screen. Main thread.
  std::function<std::optional<uint64_t>()> changes;
  // The remote screen with its cursor, held without a copy of its pixels;
  // empty before the host's first screen. Main thread.
  std::function<RCLayer::Picture()> picture;
  // Closes the session cleanly; the screen then reports that it closed. Main thread.
  std::function<void()> disconnect;
  // The alert the screen shows (title and message), if any. Main thread.
  std::function<std::optional<std::string>()> shownAlert;
  // Answers the shown alert with its cancel button: the screen then gives up
  // what it asked about (a password, a certificate) or closes after an error.
  std::function<void()> cancelAlert;
  // Whether the session's connection ended by itself after being connected,
  // with no failure reported before: the host ended it (see IsHostEnd).
  // The error alert the screen then shows says only that. Main thread.
  std::function<bool()> hostEnded;
  // The result code of the failure behind the error alert that is up, if it
  // carries one. Main thread.
  std::function<std::optional<int32_t>()> shownFailureCode;
};

// The access to a session's screen, or nothing when screen is not a
// remote-control screen.
std::optional<HeadlessScreenAccess> AccessScreen(ui::ViewController& screen);

}  // namespace korvi
