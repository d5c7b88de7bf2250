// The end of a run: every host session that holds a screen disconnects its
// remote-control session in order, and the main loop runs until each has
// closed (at most `limit`); then every host session still holding a screen is
// stopped and the screens let go on the loop. So the host sees a clean end,
// and no connection outlives the run inside the process-wide session lists,
// whose objects are destroyed only after `main` returned.
//
// Main thread, with the main loop installed and no toolkit loop running.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/ui/MainLoop.h"

namespace korvi {

class SessionManager;

struct SessionsEnded {
  // How many sessions were open (connecting or connected) and were asked to
  // disconnect.
  std::size_t asked = 0;
  // Every one of them closed within the limit.
  bool closed = true;
};

SessionsEnded EndAllSessions(ui::MainLoop& loop, SessionManager& sessions, std::chrono::milliseconds limit);

}  // namespace korvi
