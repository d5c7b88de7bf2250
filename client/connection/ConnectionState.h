// The states of a client connection, its status codes and its fixed names.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvi {

enum class ConnectionState : int32_t {
  Idle = 0,
  Connecting = 1,
  SigningIn = 2,
  SignInDone = 3,
  Online = 4,
  Faulted = 5,
  Failed = 6,
};

// Status codes the connection raises itself, around the engine's own.
namespace connection_status {
constexpr int32_t kStarting = 1000;          // a connect has begun
constexpr int32_t kTransportCreated = 200;   // transport made, engine starting
constexpr int32_t kSigningIn = 400;          // transport connected, sign-in begins
}  // namespace connection_status

namespace connection_names {
// The mode text that only checks that the host answers, then aborts.
constexpr std::string_view kCheckOnlyMode = "CHECKONLY";
// The remote service whose sign-in asks the user's side for credentials
// (compared after conversion to upper case).
constexpr std::string_view kCredentialService = "CREDENTIALS";
}  // namespace connection_names

// Whether a change from one state to another can happen in a connect's life.
// A late notification (for example the sign-in's end after the connect has
// failed) must not make a failed or faulted connection look usable again.
bool IsSensibleTransition(ConnectionState from, ConnectionState to);

}  // namespace korvi
