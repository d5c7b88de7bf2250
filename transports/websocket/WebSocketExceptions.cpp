/*
 * Builds the WebSocket library's exceptions, which all pass through WebSocketProtocolException to
 * ClientException, so one handler for either base catches each of them.
 */
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {

const Logger& WebSocketLog() {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe,
  // so callers may log from several threads or during start-up.
  static const Logger log("Korvi.Transports.WebSockets");
  return log;
}

WebSocketProtocolException::WebSocketProtocolException(const std::string& message)
    : ClientException(message, true) {}
WebSocketProtocolException::WebSocketProtocolException(const std::string& message, int32_t code)
    : ClientException(message, code, true) {}
HttpHeadFormatException::HttpHeadFormatException(const std::string& message)
    : WebSocketProtocolException(message) {}
WebSocketIoException::WebSocketIoException(const std::string& message) : WebSocketProtocolException(message) {}
RelayConnectException::RelayConnectException(const std::string& message) : WebSocketProtocolException(message) {}
WebSocketNotOpenException::WebSocketNotOpenException()
    : WebSocketProtocolException("The WebSocket connection is not open.") {}
WebSocketClosedException::WebSocketClosedException()
    : WebSocketProtocolException("The WebSocket connection has been closed.") {}

}  // namespace korvi
