// The in-place upgrade of the connection's stream to TLS: the peer's two
// upgrade messages and the switch of reader and writer to the new stream.
#include "foundation/KorviError.h"
#include "protocol/ConnectionCore.h"

namespace korvi {
namespace {

using log_module::kMessages;

}  // namespace

// The peer asks for the upgrade.
void ConnectionCore::OnShortMessage28() {
  log_.Debug(kMessages, "peer asks for the in-place upgrade");
  throw InvalidOperationError("in-place upgrade is not available");
}

// The peer's handshake follows.
void ConnectionCore::OnShortMessage29() {
  log_.Debug(kMessages, "peer starts the in-place upgrade");
  throw InvalidOperationError("in-place upgrade is not available");
}

std::shared_ptr<Stream> ConnectionCore::TakePendingUpgradedStream() {
  if (!stream_switch_pending_ || !upgraded_stream_) return nullptr;
  stream_switch_pending_ = false;
  return upgraded_stream_;
}

void ConnectionCore::OnStreamSwitched() {
  const std::shared_ptr<ITransport> transport = CurrentTransport();
  if (auto sender = Sender()) sender->SwapStream(upgraded_stream_, false, transport->FlushAfterWrite());
  readiness_.MarkStreamSwitched();
  CheckReady();
}

}  // namespace korvi
