// A desktop session bus of the test's own (dbus-daemon --session), for the
// programs a test starts: its address goes into this process's environment
// (DBUS_SESSION_BUS_ADDRESS), which every program started afterwards
// inherits. The destructor puts the earlier value back and ends the daemon;
// end the programs that use the bus first.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "testsupport/ChildProcess.h"

namespace korvi::testing {

class PrivateSessionBus {
 public:
  // Why no bus can be started here (dbus-daemon is missing), or nothing.
  static std::optional<std::string> Unavailable();

  // Starts the daemon and waits for its address; throws std::runtime_error
  // when it gives none.
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  std::optional<std::string> previous_;
};

}  // namespace korvi::testing
