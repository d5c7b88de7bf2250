// Opens the byte stream of transport kinds 1 and 2: TCP to the WebSocket
// server or to an HTTP relay; for kind 2 a CONNECT tunnel through the relay
// (when there is one) and TLS 1.2 judged by the certificate policy; then the
// WebSocket upgrade. One connector serves one connect attempt.
//
// Threads: Connect runs on the caller's task; AbortConnect may come from any
// thread while it runs and stops whichever step is under way (TCP, CONNECT,
// TLS or the upgrade). sync_ guards the socket's hand-over.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/platform/PlatformFacts.h"
#include "protocol/transport/Transport.h"
#include "transports/tls/ConnectLimits.h"
#include "transports/tls/OpenSslHandles.h"
#include "transports/tls/ServerCertificateCheck.h"
#include "transports/tls/TcpConnector.h"
#include "transports/tls/TlsSocketStream.h"
#include "transports/websocket/TcpSocketStream.h"
#include "transports/websocket/WebSocketStream.h"

namespace korvi {

// The time one attempt may take, from the TCP connect to the end of the upgrade.
constexpr std::chrono::milliseconds kWebSocketTcpConnectTimeout = kConnectTimeout;

// What an open connection is made of. The certificate check and the TLS
// context live as long as the TLS stream that calls back into them.
struct ConnectionParts {
  std::shared_ptr<SocketHandle> Tcp;
  std::shared_ptr<TcpSocketStream> TcpStream;
  std::shared_ptr<TlsSocketStream> TlsStream;  // null for kind 1
  bool CertificateTrusted = false;
  std::shared_ptr<ServerCertificateCheck> Check;
  std::shared_ptr<SSL_CTX> Context;
};

struct WebSocketConnectResult {
  std::shared_ptr<WebSocketStream> Stream;
  TransportConnectInfo Info;
  std::optional<PinnedCertificate> Certificate;
  std::optional<RelayEndpoint> Relay;
  ConnectionParts Parts;
  // The end of the attempt's deadline, which the host's opening announcements share.
  std::chrono::steady_clock::time_point DeadlineEnd;
};

// A failed connect: the failure that ended it, the record of the server
// certificate judged (if the TLS handshake got that far) and the relay used.
class ConnectorFailureException : public ClientException {
 public:
  ConnectorFailureException(std::exception_ptr cause, std::optional<PinnedCertificate> certificate,
                            std::optional<RelayEndpoint> relay);
  const std::exception_ptr& Cause() const { return cause_; }
  const std::optional<PinnedCertificate>& Certificate() const { return certificate_; }
  const std::optional<RelayEndpoint>& Relay() const { return relay_; }

 private:
  std::exception_ptr cause_;
  std::optional<PinnedCertificate> certificate_;
  std::optional<RelayEndpoint> relay_;
};

class ConnectDeadline;

class WebSocketConnector {
 public:
  WebSocketConnector(int32_t kind, std::string host, int32_t port, bool acceptAnyCertificate,
                     std::optional<PinnedCertificate> pinned, std::optional<RelayEndpoint> relay);
  ~WebSocketConnector();

  // Once. ObjectClosedError after Dispose; every other failure as ConnectorFailureException.
  WebSocketConnectResult Connect(std::stop_token stop = {});
  // Stops the connect under way, at whichever step it is. ObjectClosedError after Dispose.
  void AbortConnect();
  // Closes what a pending or failed connect still holds; a result's streams stay open.
  void Dispose();

  // The CONNECT exchange with the relay over `stream`.
  void HttpConnect(Stream& stream, std::stop_token stop);

  void SetTrustAnchors(std::shared_ptr<const TrustAnchors> anchors) { anchors_ = std::move(anchors); }
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }
  bool ConnectFinished() const { return connect_finished_; }
  bool IsDisposed() const { return disposed_; }
  int32_t Kind() const { return kind_; }
  const std::optional<RelayEndpoint>& Relay() const { return relay_; }

 private:
  WebSocketConnectResult ConnectSteps(const ConnectDeadline& deadline);
  ConnectorFailureException CreateFailure(std::exception_ptr cause);
  void CloseParts();
  const OwnerLogger& Log() const;

  const int32_t kind_;
  const std::string host_;
  const int32_t port_;
  const bool accept_any_;
  const std::optional<PinnedCertificate> pinned_;
  const std::optional<RelayEndpoint> relay_;
  std::shared_ptr<const TrustAnchors> anchors_;
  std::chrono::milliseconds connect_timeout_ = kWebSocketTcpConnectTimeout;

  std::stop_source abort_;
  std::string waiting_for_;  // the host a step waits on: the relay, then the server
  std::mutex sync_;
  ConnectionParts parts_;
  std::optional<PinnedCertificate> certificate_record_;
  std::atomic<bool> disposed_{false};
  std::atomic<bool> connect_finished_{false};
  mutable std::unique_ptr<OwnerLogger> log_;
  mutable std::once_flag log_once_;
};

}  // namespace korvi
