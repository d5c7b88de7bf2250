// The transport of kind 4: a TCP connection to the host, wrapped in a TLS 1.2
// client session whose server certificate the certificate policy judges
// inside the handshake. Every connect hands back the record of the
// certificate it saw; a rejected certificate fails the connect with
// PinnedCertificateException carrying that record.
//
// Threads: Connect runs on the engine's connect task; the certificate check
// runs inside it. sync_ guards closed_ and the hand-over of the socket and the
// stream between Connect, Disconnect, GetStream and IsConnected; no lock is
// held while connecting or while the stream closes. The engine reads and
// writes the stream from its receive loop and senders.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transports/registry/TransportRegistry.h"
#include "foundation/logging/OwnerLogger.h"
#include "protocol/transport/Transport.h"
#include "transports/tls/ConnectLimits.h"
#include "transports/tls/OpenSslHandles.h"
#include "transports/tls/ServerCertificateCheck.h"
#include "transports/tls/TcpConnector.h"
#include "transports/tls/TlsSocketStream.h"
#include "transports/tls/TrustAnchors.h"

namespace korvi {

// The time the connect may take, from the TCP connect over all addresses of
// the name to the end of the TLS handshake.
constexpr std::chrono::milliseconds kTcpConnectTimeout = kConnectTimeout;

namespace tls_text {
constexpr const char* kNotConnected = "The socket is not connected after the TCP connect.";
constexpr const char* kDefaultAddress = "(unknown)";
}  // namespace tls_text

class TlsClientConnection : public ITransport {
 public:
  TlsClientConnection();
  ~TlsClientConnection() override;
  TlsClientConnection(const TlsClientConnection&) = delete;
  TlsClientConnection& operator=(const TlsClientConnection&) = delete;

  // Releases the stream and the socket once; the members that check it fail afterwards.
  void Dispose();
  bool IsDisposed() const { return disposed_.load(); }

  // The engine's connect: `pinned` holds a PinnedCertificate (or an optional
  // of one) or nothing.
  TransportConnectResult Connect(TransportKind kind, const std::string& host, int32_t port, const std::any& pinned,
                                 const std::function<void(int32_t)>& progress, std::stop_token stop) override;
  TransportConnectResult ConnectTls(TransportKind kind, const std::string& host, int32_t port,
                                    std::optional<PinnedCertificate> pinned, std::stop_token stop = {});
  // Closes the stream and the socket; StateException the second time.
  void Disconnect(uint8_t reason) override;
  // Null before the connect has made the stream.
  std::shared_ptr<Stream> GetStream() override;
  bool IsConnected();

  TransportKind Kind() const override { return TransportKind::Tls; }
  // Stored only: the TLS stream needs no flushing.
  bool FlushAfterWrite() const override { return flush_every_write_.load(); }
  void SetFlushAfterWrite(bool value) override { flush_every_write_.store(value); }
  // Nothing else uses the stream, so there is nothing to pause.
  void SetPaused(bool) override {}
  bool AcceptAnyCertificate() const override { return accept_any_.load(); }
  void SetAcceptAnyCertificate(bool value) override { accept_any_.store(value); }
  bool CertificateTrusted() const override { return trusted_.load(); }
  void SetCertificateTrusted(bool value) override { trusted_.store(value); }

  const std::string& Host() const { return host_; }
  const std::optional<PinnedCertificate>& Pinned() const { return pinned_; }
  // The record of the last certificate judged.
  std::optional<PinnedCertificate> CertificateRecord() const;

  // The roots the server's chain must lead to; the system's by default.
  void SetTrustAnchors(std::shared_ptr<const TrustAnchors> anchors) { anchors_ = std::move(anchors); }
  // The one limit of the whole connect (kConnectTimeout unless set).
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }

  static TransportConnectInfo CreateConnectInfo(const SocketHandle& socket);

 private:
  void ThrowIfDisposed() const;
  TransportConnectResult ConnectSteps(const std::string& host, int32_t port, std::stop_token stop);

  OwnerLogger log_;
  mutable std::mutex sync_;
  bool closed_ = false;
  std::shared_ptr<SocketHandle> socket_;
  std::shared_ptr<TlsSocketStream> stream_;
  std::unique_ptr<ServerCertificateCheck> check_;
  SslCtxPtr context_;

  std::string host_;
  std::optional<PinnedCertificate> pinned_;
  std::shared_ptr<const TrustAnchors> anchors_;
  std::chrono::milliseconds connect_timeout_ = kTcpConnectTimeout;
  std::atomic<bool> disposed_{false};
  std::atomic<bool> accept_any_{false};
  std::atomic<bool> flush_every_write_{false};
  std::atomic<bool> trusted_{false};
};

// Makes the TLS transport for kind 4, nothing for other kinds.
class TlsTransportFactory : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override;
  // Registers one factory for kind 4 in the default registry; once, at start-up.
  static void RegisterTlsTransport();
};

}  // namespace korvi
