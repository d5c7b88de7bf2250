// The record of the client's failure events: the failure and, for a failed
// connect, the sign-in method the peer last named and its parameters.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "client/events/Reference.h"

namespace korvi {

struct ConnectionEventArgs {
  ConnectionEventArgs() = default;
  explicit ConnectionEventArgs(std::exception_ptr error) : Error(std::move(error)) {}
  ConnectionEventArgs(std::exception_ptr error, std::optional<std::string> text, Reference value)
      : Error(std::move(error)), Text(std::move(text)), Value(std::move(value)) {}

  // True when the peer named the direct sign-in method, which only the special
  // user may use, so a screen can say why the sign-in was refused. The name
  // must match exactly.
  bool IsDirectSignIn() const;

  std::exception_ptr Error;
  std::optional<std::string> Text;
  Reference Value;
};

}  // namespace korvi
