// The transport of kinds 1 and 2: one WebSocket connection made by a
// WebSocketConnector, tried over each route in turn: the relay remembered for
// the target (or directly when none is), that route again once the system's
// relay lookup has answered, then each relay the lookup found. A rejected
// certificate ends the connect at once.
//
// Threads: Connect runs on the engine's connect task; Disconnect may come from
// any thread and aborts the running attempt. sync_ guards state_,
// close_requested_, connector_, stream_ and parts_, never across a connect or a close.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transports/registry/TransportRegistry.h"
#include "foundation/platform/PlatformFacts.h"
#include "protocol/transport/Transport.h"
#include "transports/websocket/WebSocketConnector.h"

namespace korvi {

// Progress status reported before an attempt through a relay.
constexpr int32_t kStatusConnectingViaRelay = 9200;

// The relay that last worked for each target, for the rest of the process.
class RememberedRelays {
 public:
  static std::optional<RelayEndpoint> Get(const std::string& targetUri);
  // Null forgets: the last attempt for the target went through none that worked.
  static void Report(const std::string& targetUri, std::optional<RelayEndpoint> relay);
};

class WebSocketTransport : public ITransport {
 public:
  enum State : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2, kFailed = 4, kClosedAfterConnect = 5,
                         kClosedUnconnected = 6 };

  // The relay lookup of the installed platform when none is given.
  WebSocketTransport();
  explicit WebSocketTransport(std::shared_ptr<ISystemRelayLookup> relayLookup);
  ~WebSocketTransport() override;

  void Dispose();
  bool IsDisposed() const { return disposed_; }

  TransportConnectResult Connect(TransportKind kind, const std::string& host, int32_t port, const std::any& pinned,
                                 const std::function<void(int32_t)>& progress, std::stop_token stop) override;
  void Disconnect(uint8_t reason) override;
  std::shared_ptr<Stream> GetStream() override;
  TransportKind Kind() const override { return static_cast<TransportKind>(kind_.load()); }
  bool IsConnected();
  // Every write is followed by a flush: the stream sends a frame per flush.
  // True whenever there is a stream; the setter sets the stream's own
  // flush-every-write flag (used while an in-place handshake runs).
  bool FlushAfterWrite() const override;
  void SetFlushAfterWrite(bool value) override;
  void SetPaused(bool) override {}
  bool AcceptAnyCertificate() const override { return accept_any_; }
  void SetAcceptAnyCertificate(bool value) override { accept_any_ = value; }
  bool CertificateTrusted() const override { return trusted_; }
  void SetCertificateTrusted(bool value) override { trusted_ = value; }

  int32_t CurrentState();
  const std::optional<PinnedCertificate>& CertificateRecord() const { return certificate_record_; }
  void SetTrustAnchors(std::shared_ptr<const TrustAnchors> anchors) { anchors_ = std::move(anchors); }
  // Bounds each attempt (from its TCP connect to the end of its upgrade) and
  // the wait for the relay lookup's answer.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }

  static std::string BuildTargetUri(int32_t kind, const std::string& host, int32_t port);

 private:
  WebSocketConnectResult ConnectOnce(std::optional<RelayEndpoint> relay, const std::function<void(int32_t)>& progress,
                                     std::stop_token stop);
  // The user's close or the caller's stop has ended the connect.
  bool Aborted(std::stop_token stop);
  void StartRelayLookup();
  // The lookup's relays, or none when it has none, finds none within the
  // connect time-out, or the connect is stopped.
  std::optional<std::vector<RelayEndpoint>> AwaitRelayLookup(std::stop_token stop);
  void ClosePartsOf(std::shared_ptr<WebSocketStream> stream, ConnectionParts parts, uint8_t reason);

  const std::shared_ptr<ISystemRelayLookup> relay_lookup_;
  OwnerLogger log_;
  std::atomic<bool> disposed_{false};
  std::atomic<bool> accept_any_{false};
  std::atomic<bool> trusted_{false};
  std::atomic<int32_t> kind_{1};
  std::chrono::milliseconds connect_timeout_ = kWebSocketTcpConnectTimeout;
  std::shared_ptr<const TrustAnchors> anchors_;
  std::string host_;
  int32_t port_ = 0;
  std::optional<PinnedCertificate> pinned_;
  std::string target_uri_;
  std::optional<PinnedCertificate> certificate_record_;
  std::exception_ptr last_error_;

  std::mutex sync_;
  int32_t state_ = kIdle;
  bool close_requested_ = false;
  std::shared_ptr<WebSocketConnector> connector_;
  std::shared_ptr<WebSocketStream> stream_;
  ConnectionParts parts_;

  // The relay lookup's answer, shared with its callback, which may outlive us.
  struct LookupState {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    std::optional<std::vector<RelayEndpoint>> relays;
  };
  std::shared_ptr<LookupState> lookup_;
};

// Makes a WebSocketTransport for every kind it is asked for; registered for kinds 1 and 2.
class WebSocketTransportFactory : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override;
  // Registers one factory for kinds 1 and 2 in the default registry; once, at start-up.
  static void RegisterWebSocketTransport();
};

}  // namespace korvi
