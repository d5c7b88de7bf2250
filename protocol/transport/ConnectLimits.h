// The time limit of a connect and the failure a connect that runs out of time
// reports, in one table read by the transports, by the engine (the host's
// opening announcements share the limit) and by their tests alike.
#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/errors/ResultCodes.h"

namespace korvi {

// Every step of a connect up to the sign-in's start (the name's resolution,
// the TCP connect, the relay's CONNECT exchange, the TLS handshake, the
// WebSocket upgrade and the host's opening announcements) shares this one
// limit, counted from the connect's start: a peer that accepts and then stays
// quiet, or answers a byte at a time, cannot hold the connect.
constexpr std::chrono::milliseconds kConnectTimeout{15000};

// A connect that runs out of time fails with the socket time-out's code.
constexpr int32_t kConnectTimeoutCode = result_code::kSocketFailure4D;

namespace connect_text {
// {0} the host (or relay) the connect was waiting for, {1} the limit in ms.
constexpr const char* kHostDidNotAnswer = "The host {0} did not answer within {1} ms.";
// {0} the name being resolved, {1} the limit in ms.
constexpr const char* kNameNotResolved = "The name {0} was not resolved within {1} ms.";
}  // namespace connect_text

}  // namespace korvi
