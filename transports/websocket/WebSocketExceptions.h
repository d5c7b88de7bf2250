// The WebSocket library's failures. Each is reported to the client library's
// logging as it is created, so a failure is logged once, where it arises.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/clienterrors/ClientException.h"

namespace korvi {

// The WebSocket library's own logger.
const Logger& WebSocketLog();

class WebSocketProtocolException : public ClientException {
 public:
  explicit WebSocketProtocolException(const std::string& message);
  WebSocketProtocolException(const std::string& message, int32_t code);
};

// A malformed head line or header field.
class HttpHeadFormatException : public WebSocketProtocolException {
 public:
  explicit HttpHeadFormatException(const std::string& message);
};

// The stream below failed or ended.
class WebSocketIoException : public WebSocketProtocolException {
 public:
  explicit WebSocketIoException(const std::string& message);
};

// An HTTP relay refused the CONNECT request.
class RelayConnectException : public WebSocketProtocolException {
 public:
  explicit RelayConnectException(const std::string& message);
};

// Use of a stream whose handshake has not succeeded, or after its close.
class WebSocketNotOpenException : public WebSocketProtocolException {
 public:
  WebSocketNotOpenException();
};

// Use of a stream after the server's close frame, or a read ended by our close.
class WebSocketClosedException : public WebSocketProtocolException {
 public:
  WebSocketClosedException();
};

}  // namespace korvi
