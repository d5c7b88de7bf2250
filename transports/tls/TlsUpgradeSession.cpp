/*
 * Upgrade builds a certificate check and a client session, publishes them under the lock and only
 * then runs the handshake, so that Close or Dispose on another thread can find the stream and
 * close it while the handshake waits. Both of those pick up the stream under the lock and close it
 * after letting go. The provider hands out the sessions, and Install registers a provider as the
 * registry's fallback.
 */
#include "transports/tls/TlsUpgradeSession.h"

#include "foundation/clienterrors/ClientException.h"
#include "transports/tls/TlsModuleLog.h"
#include "transports/tls/TlsSocketStream.h"

namespace korvi {
namespace {
constexpr LogModule kLog = tls_log::kTransport;
}  // namespace

TlsUpgradeSession::TlsUpgradeSession(std::shared_ptr<const TrustAnchors> anchors)
    : log_(TlsModuleLog(), this), anchors_(std::move(anchors)) {}

TlsUpgradeSession::~TlsUpgradeSession() { Dispose(); }

std::shared_ptr<Stream> TlsUpgradeSession::Upgrade(std::shared_ptr<Stream> current,
                                                   const StreamUpgradeRequest& request) {
  if (disposed_.load()) throw ObjectClosedError("the stream upgrader is disposed");
  if (!current) throw InvalidArgumentError("no stream to upgrade");
  // The session is given the check by reference, so the check lives on the heap: moving the
  // pointer into check_ below leaves its address unchanged, and checkSeen stays usable.
  auto check = std::make_unique<ServerCertificateCheck>(ServerCertificatePolicy{false, std::nullopt, request.host, anchors_},
                                                        log_);
  SslCtxPtr context = SharedTlsClientContext();
  auto stream = std::make_shared<TlsBioStream>(MakeTlsClientSession(context.get(), request.host, *check), current);
  ServerCertificateCheck* checkSeen = check.get();
  {
    std::lock_guard lock(sync_);
    // A failed handshake leaves stream_ set, so it uses up the upgrader too. closed_ also catches
    // a Dispose that came after the disposed_ test above.
    if (stream_ || closed_) throw InvalidOperationError(tls_text::kUpgradeUsed);
    stream_ = stream;
    check_ = std::move(check);
    context_ = std::move(context);
  }
  trusted_.store(false);
  options_ = request;

  log_.Debug(kLog, "in-place TLS handshake with {0}", request.host);
  try {
    // The connection's deadline (or its owner's stop) ends a handshake the peer leaves waiting.
    stream->Handshake(request.stop);
  } catch (const IoError& error) {
    trusted_.store(checkSeen->Trusted());
    log_.Warning(kLog, "in-place TLS handshake failed: {0}", error.what());
    ThrowHandshakeFailure(*checkSeen, error);
  }
  trusted_.store(checkSeen->Trusted());
  return stream;
}

void TlsUpgradeSession::Close() {
  if (disposed_.load()) throw ObjectClosedError("the stream upgrader is disposed");
  std::shared_ptr<TlsBioStream> stream;
  {
    std::lock_guard lock(sync_);
    if (closed_) return;
    closed_ = true;
    // The copy keeps the stream alive if Dispose empties stream_ meanwhile.
    stream = stream_;
  }
  if (stream) stream->Close();
}

void TlsUpgradeSession::Dispose() {
  if (disposed_.exchange(true)) return;
  std::shared_ptr<TlsBioStream> stream;
  bool wasOpen = false;
  {
    std::lock_guard lock(sync_);
    // After a Close the stream was closed already, so Dispose only drops it.
    wasOpen = !closed_;
    closed_ = true;
    stream = std::move(stream_);
  }
  if (stream && wasOpen) stream->Close();
}

bool TlsUpgradeSession::Closed() const {
  std::lock_guard lock(sync_);
  return closed_;
}

std::shared_ptr<Stream> TlsUpgradeSession::GetStream() const {
  std::lock_guard lock(sync_);
  return stream_;
}

std::optional<PinnedCertificate> TlsUpgradeSession::CertificateRecord() const {
  std::lock_guard lock(sync_);
  return check_ ? check_->Record() : std::nullopt;
}

std::unique_ptr<IStreamUpgrader> TlsUpgradeProvider::Create() { return std::make_unique<TlsUpgradeSession>(anchors_); }

void TlsUpgradeProvider::Install() { TransportRegistry::Default().SetFallbackProvider(std::make_shared<TlsUpgradeProvider>()); }

}  // namespace korvi
