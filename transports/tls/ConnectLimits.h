// The time limit of a connect and the failures the transports report when a
// step of it does not finish, in one table read by the TLS and WebSocket
// transports and by their tests alike.
#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/errors/ResultCodes.h"

namespace korvi {

// Every step of a connect up to the sign-in's start (the TCP connect, the
// relay's CONNECT exchange, the TLS handshake, the WebSocket upgrade) shares
// this one limit, counted from the connect's start: a peer that accepts and
// then stays quiet, or answers a byte at a time, cannot hold the connect.
constexpr std::chrono::milliseconds kConnectTimeout{15000};

// A connect that runs out of time fails with the socket time-out's code.
constexpr int32_t kConnectTimeoutCode = result_code::kSocketFailure4D;

namespace connect_text {
// {0} the host (or relay) the connect was waiting for, {1} the limit in ms.
constexpr const char* kHostDidNotAnswer = "The host {0} did not answer within {1} ms.";
// {0} the TLS layer's own error.
constexpr const char* kHandshakeFailed = "The TLS handshake failed: {0}";
}  // namespace connect_text

}  // namespace korvi
