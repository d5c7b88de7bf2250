// The in-place TLS upgrade of a live stream: a TLS 1.2 client handshake over
// the stream the engine hands over, judged by the certificate policy against
// the target host with no accept-any setting and no pinned record. A rejected
// certificate fails the upgrade with PinnedCertificateException carrying the
// certificate's record.
//
// An upgrader serves one upgrade: Upgrade succeeds at most once, and never
// after Close or Dispose.
//
// Threads: Upgrade runs on the engine's receive loop; Close and Dispose may
// come from any thread. sync_ guards stream_ and closed_; nothing is closed
// while it is held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "transports/registry/TransportRegistry.h"
#include "foundation/logging/OwnerLogger.h"
#include "protocol/transport/Transport.h"
#include "transports/tls/ServerCertificateCheck.h"
#include "transports/tls/TlsBioStream.h"
#include "transports/tls/TrustAnchors.h"

namespace korvi {

namespace tls_text {
constexpr const char* kUpgradeUsed = "The stream upgrader has already run or is closed.";
}  // namespace tls_text

class TlsUpgradeSession : public IStreamUpgrader {
 public:
  explicit TlsUpgradeSession(std::shared_ptr<const TrustAnchors> anchors = nullptr);
  ~TlsUpgradeSession() override;
  TlsUpgradeSession(const TlsUpgradeSession&) = delete;
  TlsUpgradeSession& operator=(const TlsUpgradeSession&) = delete;

  // ObjectClosedError after Dispose; InvalidOperationError for a second
  // upgrade or one after Close; PinnedCertificateException for a rejected
  // certificate; ConnectFailedException for another handshake failure.
  std::shared_ptr<Stream> Upgrade(std::shared_ptr<Stream> current, const StreamUpgradeRequest& request) override;
  // The TLS stream hands every write to the stream beneath at once.
  bool FlushAfterWrite() const override { return false; }
  // Closes the TLS stream once (the stream beneath stays open); ObjectClosedError after Dispose.
  void Close() override;
  bool CertificateTrusted() const override { return trusted_.load(); }

  void Dispose();
  bool IsDisposed() const { return disposed_.load(); }
  bool Closed() const;
  std::shared_ptr<Stream> GetStream() const;
  std::optional<PinnedCertificate> CertificateRecord() const;
  const StreamUpgradeRequest& Options() const { return options_; }

 private:
  OwnerLogger log_;
  std::shared_ptr<const TrustAnchors> anchors_;
  mutable std::mutex sync_;
  std::shared_ptr<TlsBioStream> stream_;
  bool closed_ = false;
  std::unique_ptr<ServerCertificateCheck> check_;
  SslCtxPtr context_;
  StreamUpgradeRequest options_;
  std::atomic<bool> disposed_{false};
  std::atomic<bool> trusted_{false};
};

// The registry's upgrade provider: a new TlsUpgradeSession on every call.
class TlsUpgradeProvider : public IStreamUpgradeProvider {
 public:
  explicit TlsUpgradeProvider(std::shared_ptr<const TrustAnchors> anchors = nullptr) : anchors_(std::move(anchors)) {}
  std::unique_ptr<IStreamUpgrader> Create() override;
  // Makes a new provider the default registry's fallback provider; once, at start-up.
  static void Install();

 private:
  std::shared_ptr<const TrustAnchors> anchors_;
};

}  // namespace korvi
