// What the connection engine needs of a byte transport (WebSocket, TLS) and of
// the in-place TLS upgrade of a live stream.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/core/Stream.h"
#include "foundation/records/CertificateRecords.h"
#include "protocol/transport/ConnectLimits.h"

namespace korvi {

// The transport of a connection: 1 and 2 WebSocket (2 over TLS), 4 TLS; 3 and 5
// have no transport of their own.
enum class TransportKind : int32_t { WebSocket = 1, SecureWebSocket = 2, Kind3 = 3, Tls = 4, Kind5 = 5 };

// Kinds whose stream is encrypted from the start. Kind 5 has no transport of
// its own, so nothing vouches for its stream: it is not counted here, and a
// transport registered for it gets the channel cipher and the in-place
// upgrade like any plain stream.
constexpr bool IsEncryptedFromStart(TransportKind kind) {
  return kind == TransportKind::SecureWebSocket || kind == TransportKind::Tls;
}

// The remote end of a transport's TCP connection.
struct TransportEndpoint {
  std::string Address;
  int32_t Port = 0;
};

// What a transport reports about the connection it made; Route is 3 for every
// connection the transports make themselves.
struct TransportConnectInfo {
  TransportEndpoint Endpoint;
  int32_t Route = 3;
};

// What the TLS and WebSocket transports hand back in TransportConnectResult's
// value: the connection's remote end, and the record of the last server
// certificate judged, also after an accepted one (ResultCode 0 when nothing
// remained).
struct TransportConnectDetails {
  TransportConnectInfo Info;
  std::optional<PinnedCertificate> Certificate;
};

// The deadline a connect counted against: the host's opening announcements
// share it, so a host that completes the transport and then stays quiet
// fails the connect at the same time as one that never answered.
struct TransportDeadline {
  std::chrono::steady_clock::time_point end;
  std::chrono::milliseconds limit = kConnectTimeout;
};

struct TransportConnectResult {
  std::any value;  // TransportConnectDetails for the transports that make their own connection
  TransportKind kind = TransportKind::WebSocket;
  // None: the opening gets the whole kConnectTimeout from the moment the transport connected.
  std::optional<TransportDeadline> deadline;
};

class ITransport {
 public:
  virtual ~ITransport() = default;

  // Connects; blocks until connected or failed (throws). `progress` may be
  // called any number of times with status values while connecting.
  virtual TransportConnectResult Connect(TransportKind kind, const std::string& host, int32_t port,
                                         const std::any& relaySettings, const std::function<void(int32_t)>& progress,
                                         std::stop_token stop) = 0;
  // The connected byte stream.
  virtual std::shared_ptr<Stream> GetStream() = 0;
  // Ends the connection; the stream then ends or its reads fail.
  virtual void Disconnect(uint8_t reason) = 0;
  virtual TransportKind Kind() const = 0;
  // Whether every write must be followed by a flush.
  virtual bool FlushAfterWrite() const = 0;
  virtual void SetFlushAfterWrite(bool value) = 0;
  // While paused the transport leaves its stream to an in-place handshake.
  virtual void SetPaused(bool paused) = 0;

  // When set, the transport accepts any server certificate. False unless the
  // caller sets it; a transport without TLS ignores it.
  virtual bool AcceptAnyCertificate() const { return false; }
  virtual void SetAcceptAnyCertificate(bool /*value*/) {}
  // True when the server certificate passed the policy with no error left;
  // after an in-place upgrade the engine copies the upgrader's verdict here.
  virtual bool CertificateTrusted() const { return false; }
  virtual void SetCertificateTrusted(bool /*value*/) {}
};

struct StreamUpgradeRequest {
  std::string host;  // the name the server certificate must match
  // Ends the handshake's waits on the peer (the connect's deadline, the owner's stop).
  std::stop_token stop;
};

// Runs a client TLS handshake over a live stream and returns the encrypted stream.
class IStreamUpgrader {
 public:
  virtual ~IStreamUpgrader() = default;
  virtual std::shared_ptr<Stream> Upgrade(std::shared_ptr<Stream> current, const StreamUpgradeRequest& request) = 0;
  virtual bool FlushAfterWrite() const = 0;
  // Releases what the upgrader holds; idempotent.
  virtual void Close() {}
  // True when the server certificate of the upgrade passed the policy with no error left.
  virtual bool CertificateTrusted() const { return false; }
};

// Creates the upgrader for one in-place upgrade. The TLS library installs it;
// an empty provider, or one that returns null, means no upgrade is possible.
using StreamUpgraderProvider = std::function<std::unique_ptr<IStreamUpgrader>()>;

// The process-wide fallback provider, read by the connection engine.
StreamUpgraderProvider FallbackUpgraderProvider();
void SetFallbackUpgraderProvider(StreamUpgraderProvider provider);

}  // namespace korvi
