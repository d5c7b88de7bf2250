// The time limit of a connect and the failures the transports report when a
// step of it does not finish, in one table read by the TLS and WebSocket
// transports and by their tests alike; the limit itself and the time-out's
// texts are shared with the engine (protocol/transport/ConnectLimits.h).
#pragma once

#include "protocol/transport/ConnectLimits.h"

namespace korvi {

namespace connect_text {
// {0} the TLS layer's own error.
constexpr const char* kHandshakeFailed = "The TLS handshake failed: {0}";
}  // namespace connect_text

}  // namespace korvi
