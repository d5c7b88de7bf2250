/*
 * Runs one connect attempt from name lookup to finished WebSocket upgrade. Connect joins the
 * caller's stop, its own abort and one deadline, then lets ConnectSteps build the layers in order:
 * TCP, the relay tunnel and TLS for kind 2, then the upgrade. Each layer is recorded in parts_ as
 * it comes up, so that CloseParts can tear down a half-built connection; success moves parts_ into
 * the result. Connect turns a failure of these steps into one ConnectorFailureException through
 * CreateFailure.
 */
#include "transports/websocket/WebSocketConnector.h"

#include <charconv>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/logging/LogModules.h"
#include "transports/tls/ConnectDeadline.h"
#include "transports/tls/SocketErrors.h"
#include "transports/websocket/HttpMessageReader.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

constexpr LogModule kLog = log_module::kWebSocketConnect;

// A relay's reason phrase goes into a message shown to the user: line ends
// and other control characters become spaces, and it is cut to a bounded length.
constexpr std::size_t kMaxReasonShown = 128;
std::string PrintableReason(const std::string& reason) {
  std::string shown = reason.substr(0, kMaxReasonShown);
  for (char& c : shown) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
    // non-ASCII text would be blanked as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  const auto last = shown.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : shown.substr(0, last + 1);
}

// Only the server's host and port go to the relay; no relay credentials are sent.
std::string ConnectRequest(const std::string& host, int32_t port) {
  // A colon marks an IPv6 literal, which needs brackets to keep its own colons apart from the
  // port: "2001:db8::5" with port 443 becomes "[2001:db8::5]:443".
  const std::string authority = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                                std::to_string(port);
  return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

// The type behind an exception_ptr can only be learnt by rethrowing it. Connect asks this so that
// a time-out which already has its own message is not replaced by the general one.
bool IsConnectTimeout(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ClientException& e) {
    return e.HResult() == kConnectTimeoutCode;
  } catch (...) {
    return false;
  }
}

}  // namespace

ConnectorFailureException::ConnectorFailureException(std::exception_ptr cause,
                                                     std::optional<PinnedCertificate> certificate,
                                                     std::optional<RelayEndpoint> relay)
    : ClientException(ErrorText(cause), false), cause_(std::move(cause)), certificate_(std::move(certificate)),
      relay_(std::move(relay)) {}

WebSocketConnector::WebSocketConnector(int32_t kind, std::string host, int32_t port, bool acceptAnyCertificate,
                                       std::optional<PinnedCertificate> pinned, std::optional<RelayEndpoint> relay)
    : kind_(kind), host_(std::move(host)), port_(port), accept_any_(acceptAnyCertificate), pinned_(std::move(pinned)),
      relay_(std::move(relay)) {
  Log().Info(kLog, "connector for kind {0} to {1}:{2}, accept any certificate {3}", kind_, host_, port_,
             accept_any_);
  if (relay_) {
    Log().Info(kLog, "through the relay {0}:{1}", relay_->Host, relay_->Port);
  } else {
    Log().Info(kLog, "without a relay");
  }
  if (pinned_) {
    Log().Info(LogModule{0x4001000}, "pinned certificate {0}, code {1:#x}, mode {2}",
               pinned_->Details ? pinned_->Details->DisplayName : std::string("(no details)"),
               static_cast<uint32_t>(pinned_->ResultCode), static_cast<int32_t>(pinned_->Mode));
  }
}

WebSocketConnector::~WebSocketConnector() { Dispose(); }

const OwnerLogger& WebSocketConnector::Log() const {
  std::call_once(log_once_, [this] { log_ = std::make_unique<OwnerLogger>(WebSocketLog(), this); });
  return *log_;
}

WebSocketConnectResult WebSocketConnector::Connect(std::stop_token stop) {
  if (disposed_) throw ObjectClosedError("WebSocketConnector");
  Log().Info(kLog, "connect starts");
  // The caller's stop and our own abort end the same token.
  std::stop_callback onCallerStop(stop, [this] { abort_.request_stop(); });
  // One deadline covers every step of the attempt; the abort ends it too.
  ConnectDeadline deadline(connect_timeout_, abort_.get_token());
  // Names the host blamed in a time-out message. ConnectSteps switches it to the server once the
  // relay's part is done.
  waiting_for_ = relay_ ? relay_->Host : host_;
  try {
    WebSocketConnectResult result = ConnectSteps(deadline);
    connect_finished_ = true;
    return result;
  } catch (...) {
    // Taken before the cleanup, so the failure that ended the attempt is the one judged and
    // reported below.
    const std::exception_ptr failure = std::current_exception();
    CloseParts();
    connect_finished_ = true;
    // A name that was not resolved in time has its own failure already.
    if (deadline.Expired() && !IsConnectTimeout(failure)) {
      Log().Warning(kLog, "the host {0} did not answer within {1} ms", waiting_for_, connect_timeout_.count());
      throw CreateFailure(std::make_exception_ptr(deadline.TimeoutFailure(waiting_for_)));
    }
    try {
      // Rethrows the failure to sort it by type. The first matching handler wins, so
      // std::exception has to stay last.
      throw;
    } catch (const TimeoutError&) {
      throw CreateFailure(std::make_exception_ptr(deadline.TimeoutFailure(waiting_for_)));
    } catch (const SocketError& e) {
      // The socket's error number is mapped to a result code here, because the wrapped exception
      // no longer carries the number.
      throw CreateFailure(std::make_exception_ptr(ClientException(e.what(), MapSocketError(e.Number()), true)));
    } catch (const ClientException&) {
      throw CreateFailure(failure);
    } catch (const KorviError& e) {
      throw CreateFailure(std::make_exception_ptr(ClientException(e.what(), e.HResult(), true)));
    } catch (const std::exception& e) {
      throw CreateFailure(std::make_exception_ptr(ClientException(e.what(), true)));
    }
  }
}

WebSocketConnectResult WebSocketConnector::ConnectSteps(const ConnectDeadline& deadline) {
  const std::stop_token stop = deadline.Token();
  // Done before any network step, and before host_ is written into the CONNECT request.
  CheckHostName(host_);
  // With a relay only the relay's name is resolved here; the server's name travels unresolved in
  // the CONNECT request.
  const std::string targetHost = relay_ ? relay_->Host : host_;
  const int32_t targetPort = relay_ ? relay_->Port : port_;
  std::vector<ResolvedAddress> addresses;
  try {
    addresses = ResolveHost(targetHost, targetPort, deadline.Remaining(), stop);
  } catch (const TimeoutError&) {
    throw deadline.NameTimeoutFailure(targetHost);
  } catch (const OperationCanceledError&) {
    // The deadline and an abort both arrive as a cancellation. Only an expired deadline becomes a
    // name time-out; a real abort stays a cancellation.
    if (deadline.Expired()) throw deadline.NameTimeoutFailure(targetHost);
    throw;
  }
  std::shared_ptr<SocketHandle> socket = ConnectTcp(addresses, deadline.Remaining(), stop);
  if (!socket->IsConnected()) {
    Log().Warning(kLog, "The socket is not connected after the TCP connect.");
    throw ClientException("The socket is not connected after the TCP connect.", true);
  }
  Log().Info(kLog, "TCP connected to {0}:{1}", targetHost, targetPort);
  auto tcpStream = std::make_shared<TcpSocketStream>(socket);
  {
    // From here Dispose on another thread can find the socket and close it through CloseParts,
    // hence the lock.
    std::lock_guard lock(sync_);
    parts_.Tcp = socket;
    parts_.TcpStream = tcpStream;
  }
  // An abort from here on shuts the socket down, which ends the CONNECT
  // exchange, the TLS handshake or the upgrade wherever it waits.
  std::stop_callback onAbort(stop, [socket] { socket->Shutdown(); });
  // If the stop came before the callback was registered, the callback has run at once in its
  // constructor, and this check ends the attempt.
  if (stop.stop_requested()) throw OperationCanceledError();

  std::shared_ptr<Stream> inner = tcpStream;
  // CONNECT and TLS belong to kind 2 alone. Any other kind runs the upgrade directly on the TCP
  // stream, even when that leads to a relay.
  if (kind_ == 2) {
    if (relay_) {
      try {
        // The tunnel must stand before TLS starts. The answer is read only up to its empty line,
        // so bytes that follow it stay in the stream for the handshake.
        HttpConnect(*tcpStream, stop);
      } catch (const std::exception& e) {
        Log().Warning(kLog, "CONNECT through the relay failed: {0}", e.what());
        throw;
      }
    }
    waiting_for_ = host_;
    auto check = std::make_shared<ServerCertificateCheck>(
        ServerCertificatePolicy{accept_any_, pinned_, host_, anchors_}, Log());
    // The raw pointer is released into a shared_ptr with SSL_CTX_free as deleter, so the context
    // can be held in parts_ as well as here.
    std::shared_ptr<SSL_CTX> context(SharedTlsClientContext().release(), SSL_CTX_free);
    auto tls = std::make_shared<TlsSocketStream>(MakeTlsClientSession(context.get(), host_, *check), socket);
    {
      std::lock_guard lock(sync_);
      parts_.Check = check;
      parts_.Context = context;
      parts_.TlsStream = tls;
    }
    try {
      tls->Handshake(stop);
    } catch (const OperationCanceledError&) {
      throw;
    } catch (const std::exception& e) {
      // Saved before anything is thrown, because CreateFailure copies this record into the
      // exception.
      certificate_record_ = check->Record();
      Log().Warning(kLog, "TLS handshake failed: {0}", e.what());
      // An abort shuts the socket down, which can surface as an ordinary handshake error; it must
      // be reported as a cancellation and not as a fault of the server.
      if (stop.stop_requested()) throw OperationCanceledError();
      ThrowHandshakeFailure(*check, e);
    }
    certificate_record_ = check->Record();
    parts_.CertificateTrusted = check->Trusted();
    inner = tls;
  }

  waiting_for_ = host_;
  Log().Info(kLog, "WebSocket upgrade starts");
  auto ws = std::make_shared<WebSocketStream>(host_, port_, 1, kind_ == 2, relay_.has_value(),
                                              kind_ == 2 && relay_.has_value(), inner);
  try {
    ws->Handshake(stop);
  } catch (const std::exception& e) {
    Log().Warning(kLog, "WebSocket upgrade failed: {0}", e.what());
    throw;
  }
  // A stop that arrives just as the upgrade completes has already shut the socket down, so without
  // this check a dead connection would be returned as a success.
  if (stop.stop_requested()) throw OperationCanceledError();
  TransportConnectInfo info;
  info.Endpoint.Address = "(unknown)";
  info.Endpoint.Port = 0;
  RemoteEndpoint(socket->Fd(), info.Endpoint.Address, info.Endpoint.Port);
  info.Route = 3;
  Log().Info(kLog, "WebSocket connected to {0}:{1}", info.Endpoint.Address, info.Endpoint.Port);

  WebSocketConnectResult result;
  result.Stream = ws;
  result.Info = info;
  result.Certificate = certificate_record_;
  result.Relay = relay_;
  result.DeadlineEnd = deadline.End();
  std::lock_guard lock(sync_);
  // Ownership passes to the caller. With parts_ emptied under the lock, a later Dispose finds
  // nothing to close and the returned streams stay open.
  result.Parts = std::move(parts_);
  parts_ = ConnectionParts{};
  return result;
}

void WebSocketConnector::HttpConnect(Stream& stream, std::stop_token stop) {
  const std::string request = ConnectRequest(host_, port_);
  try {
    stream.Write(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), stop);
  } catch (const IoError& e) {
    Log().Warning(kLog, "Writing the CONNECT request failed: {0}", e.what());
    throw WebSocketIoException("The CONNECT request could not be sent to the relay.");
  } catch (const ObjectClosedError& e) {
    Log().Warning(kLog, "Writing the CONNECT request failed: {0}", e.what());
    throw WebSocketIoException("The CONNECT request could not be sent to the relay.");
  }
  // The reader's limits on lines and line length bound how much a relay can make this step take
  // in.
  const HttpResponseHead answer = HttpMessageReader::ReadResponse(stream, stop);
  int status = 0;
  const std::string& text = answer.Status();
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), status);
  // The whole status text must be the number 200. "200x" parses but leaves a rest, an empty text
  // does not parse, and 204 is refused like any other code.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || status != 200) {
    const std::string message =
        "The relay refused the tunnel: " + PrintableReason(text.substr(0, 16)) + " " + PrintableReason(answer.Reason());
    Log().Warning(kLog, "{0}", message);
    throw RelayConnectException(message);
  }
}

ConnectorFailureException WebSocketConnector::CreateFailure(std::exception_ptr cause) {
  // The text is logged before cause is moved into the exception on the next line.
  Log().Warning(kLog, "connect failed: {0}", ErrorText(cause));
  return ConnectorFailureException(std::move(cause), certificate_record_, relay_);
}

void WebSocketConnector::CloseParts() {
  ConnectionParts parts;
  {
    std::lock_guard lock(sync_);
    // The parts are taken out under the lock and closed outside it. If a failing Connect and
    // Dispose come here together, one gets the parts and the other an empty set.
    parts = std::move(parts_);
    parts_ = ConnectionParts{};
  }
  try {
    // The outer layer is closed first, while the TCP stream beneath it is still open.
    if (parts.TlsStream) parts.TlsStream->Close();
    if (parts.TcpStream) parts.TcpStream->Close();
    if (parts.Tcp) parts.Tcp->Shutdown();
  } catch (const std::exception& e) {
    Log().Warning(kLog, "closing a failed connect: {0}", e.what());
  }
}

void WebSocketConnector::AbortConnect() {
  if (disposed_) throw ObjectClosedError("WebSocketConnector");
  Log().Info(kLog, "connect aborted");
  // A stop request cannot be taken back, so an abort made before Connect also ends that attempt.
  abort_.request_stop();
}

void WebSocketConnector::Dispose() {
  // The exchange lets only the first caller through, so an explicit Dispose followed by the
  // destructor does the work once.
  if (disposed_.exchange(true)) return;
  abort_.request_stop();
  CloseParts();
}

}  // namespace korvi
