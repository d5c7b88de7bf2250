/*
 * Replaces a transport's stream with an encrypted one in a fixed order: hold, answer, checks,
 * handshake, transport flags. The steps after the hold share one try block, so an exception from
 * any of them, the answer included, releases the hold and then passes on unchanged. An empty hold,
 * answer or keepUpgrader skips its step, while a missing transport is an error.
 */
#include "protocol/engine/StreamUpgrade.h"

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "protocol/packets/SendHold.h"

namespace korvi {

namespace {

constexpr LogModule kLog = log_module::kMessages;

// Pauses a kind 1 transport for the handshake and always unpauses it, so a
// failed handshake does not leave the transport withholding its stream.
class PauseScope {
 public:
  explicit PauseScope(ITransport& transport)
      : transport_(transport), paused_(transport.Kind() == TransportKind::WebSocket) {
    if (paused_) transport_.SetPaused(true);
  }
  ~PauseScope() {
    if (paused_) transport_.SetPaused(false);
  }
  // A copy would unpause the transport a second time, and the first of the two could come while
  // the handshake still runs.
  PauseScope(const PauseScope&) = delete;
  PauseScope& operator=(const PauseScope&) = delete;

 private:
  ITransport& transport_;
  bool paused_;
};

}  // namespace

std::shared_ptr<Stream> UpgradeStreamInPlace(const StreamUpgradeSetup& setup) {
  if (setup.hold) setup.hold->Hold();
  try {
    if (setup.answer) setup.answer();
    if (setup.mode != 0) throw ClientException("the stream can be upgraded in place only in mode 0", true);
    if (!setup.transport) throw InvalidArgumentError("no transport to upgrade");

    StreamUpgraderProvider provider = FallbackUpgraderProvider();
    // An empty provider and a provider that returns null both end as a null upgrader and share the
    // error below.
    std::shared_ptr<IStreamUpgrader> upgrader = provider ? std::shared_ptr<IStreamUpgrader>(provider()) : nullptr;
    if (!upgrader) {
      NetClientLog().Error(kLog, "No stream upgrader is installed");
      throw ClientException("no stream upgrader is available for the in-place upgrade", true);
    }
    if (setup.keepUpgrader) setup.keepUpgrader(upgrader);

    std::shared_ptr<Stream> upgraded;
    {
      PauseScope pause(*setup.transport);
      NetClientLog().Debug(kLog, "In-place upgrade handshake with {0}", setup.host);
      upgraded = upgrader->Upgrade(setup.transport->GetStream(), StreamUpgradeRequest{setup.host, setup.stop});
    }
    if (!upgraded) throw ClientException("the in-place upgrade gave no stream", true);
    // The flags are set once a stream is known to exist, so a failed handshake leaves the
    // transport's flags as they were.
    setup.transport->SetFlushAfterWrite(upgrader->FlushAfterWrite());
    setup.transport->SetCertificateTrusted(upgrader->CertificateTrusted());
    return upgraded;
  } catch (...) {
    if (setup.hold) setup.hold->Release();
    throw;
  }
}

}  // namespace korvi
