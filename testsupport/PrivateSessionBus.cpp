#include "testsupport/PrivateSessionBus.h"

#include <stdlib.h>

#include <stdexcept>

namespace korvi::testing {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

}  // namespace

std::optional<std::string> PrivateSessionBus::Unavailable() {
  if (!ChildProcess::Available("dbus-daemon")) return "dbus-daemon is not installed (scripts/setup installs dbus)";
  return std::nullopt;
}

PrivateSessionBus::PrivateSessionBus() {
  if (const char* earlier = ::getenv(kAddressVariable)) previous_ = earlier;
  // The daemon prints its address once it listens; its end closes the pipe,
  // so the read cannot wait for ever.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
  address_ = daemon_->ReadLine();
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
  ::setenv(kAddressVariable, address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (previous_) {
    ::setenv(kAddressVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(kAddressVariable);
  }
  daemon_.reset();
}

}  // namespace korvi::testing
