// What a host session needs of the screen that shows it while it runs: the
// screen tells when its session has started and when it has closed. The
// remote-control screen implements it; until then a factory stands in.
#pragma once

#include <memory>

#include "foundation/core/Event.h"

namespace korvi {

class HostSession;

class ISessionScreen {
 public:
  virtual ~ISessionScreen() = default;
  virtual Event<NoArgs>& SessionStarted() = 0;
  virtual Event<NoArgs>& Closed() = 0;
};

class ISessionScreenFactory {
 public:
  virtual ~ISessionScreenFactory() = default;
  // A new screen for session; it does not connect until shown.
  virtual std::shared_ptr<ISessionScreen> CreateScreen(HostSession& session) = 0;
};

}  // namespace korvi
