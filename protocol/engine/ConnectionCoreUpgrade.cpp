// The in-place upgrade of the connection's stream to TLS: the peer's two
// upgrade messages and the switch of reader and writer to the new stream.
#include <string>
#include <utility>

#include "foundation/core/KorviError.h"
#include "protocol/engine/ConnectionCore.h"
#include "protocol/engine/StreamUpgrade.h"

namespace korvi {
namespace {

using log_module::kMessages;

}  // namespace

void ConnectionCore::RefuseUnexpectedUpgrade(std::string_view message) {
  // A second upgrade message in the block that completed the handshake would
  // start another handshake over the plain stream; it is refused like one
  // after the switch.
  if (readiness_.UpgradeExpected() && !readiness_.StreamSwitched() && !stream_switch_pending_) return;
  log_.Debug(kMessages, "{0}: no upgrade is expected", message);
  throw InvalidOperationError(std::string(message) + " while no upgrade is expected");
}

// The peer asks for the upgrade: answer that the handshake follows, then run it.
void ConnectionCore::OnShortMessage28() {
  log_.Debug(kMessages, "peer asks for the in-place upgrade");
  RefuseUnexpectedUpgrade("upgrade request");
  UpgradeStream([this] {
    if (auto sender = Sender()) sender->SendCode78();
  });
}

// The peer's handshake follows at once.
void ConnectionCore::OnShortMessage29() {
  log_.Debug(kMessages, "peer starts the in-place upgrade");
  RefuseUnexpectedUpgrade("upgrade start");
  UpgradeStream({});
}

// Runs inside the processing of the block that carried the upgrade message, so
// the receive loop is not reading the stream the handshake uses. The switch
// itself waits until that block is processed (TakePendingUpgradedStream).
void ConnectionCore::UpgradeStream(std::function<void()> answer) {
  StreamUpgradeSetup setup;
  setup.answer = std::move(answer);
  setup.mode = mode_;
  setup.transport = CurrentTransport();
  setup.host = host_;
  setup.hold = send_hold_;
  // The handshake is part of the opening: the opening's deadline ends it.
  setup.stop = opening_.Token();
  setup.keepUpgrader = [this](std::shared_ptr<IStreamUpgrader> upgrader) {
    std::shared_ptr<IStreamUpgrader> previous;
    bool closed = false;
    {
      std::lock_guard lock(close_mutex_);
      closed = closed_;
      if (!closed) previous = std::exchange(upgrader_, upgrader);
    }
    // Close has already run and will not release it, or a failed attempt's
    // upgrader is replaced: either way it is released here.
    if (previous) previous->Close();
    if (closed) upgrader->Close();
  };
  upgraded_stream_ = UpgradeStreamInPlace(setup);
  stream_switch_pending_ = true;
}

std::shared_ptr<Stream> ConnectionCore::TakePendingUpgradedStream() {
  if (!stream_switch_pending_ || !upgraded_stream_) return nullptr;
  stream_switch_pending_ = false;
  return upgraded_stream_;
}

void ConnectionCore::OnStreamSwitched() {
  const std::shared_ptr<ITransport> transport = CurrentTransport();
  if (auto sender = Sender()) sender->SwapStream(upgraded_stream_, false, transport->FlushAfterWrite());
  // The sender writes to the encrypted stream now; held sends may go on.
  send_hold_->Release();
  readiness_.MarkStreamSwitched();
  CheckReady();
}

}  // namespace korvi
