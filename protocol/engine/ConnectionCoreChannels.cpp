// Channel participants and the listener operations that route channel
// messages and data to them.
#include "protocol/engine/ConnectionCore.h"

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

using log_module::kMessages;

}  // namespace

// Gathers what the channel pump needs from the core, so the router can test readiness, report a
// failure and mark its thread through callbacks alone.
ChannelRouter::PumpHooks ConnectionCore::PumpHooks() {
  ChannelRouter::PumpHooks hooks;
  // This hook, onFailure and bindThread hold a plain pointer to the core and do not keep it alive,
  // so they may be called only while the core exists.
  hooks.isReady = [this] { return readiness_.Ready(); };
  hooks.onFailure = [this](std::exception_ptr error) { ReportFailure(std::move(error)); };
  hooks.hold = send_hold_;
  hooks.bindThread = [this] { lifetime_.BindThread(); };
  // Captures nothing: the pump may end after its core.
  hooks.unbindThread = [] { CoreLifetime::UnbindThread(); };
  return hooks;
}

// Throws on a null handler before anything is registered. The handler gets whatever sender exists
// now, which may be none; AttachSenderToHandlers gives handlers a sender again later.
void ConnectionCore::RegisterChannelHandler(std::shared_ptr<IChannelHandler> handler) {
  if (!handler) throw InvalidArgumentError("no channel handler given");
  log_.Debug(kMessages, "channel handler for channel {0}", handler->Channel());
  // Passed as a copy, not moved, because the handler is still used on the next line.
  channels_.RegisterHandler(handler);
  handler->AttachSender(Sender());
}

// Throws on a null source. The log call has to stay above the move, since it reads the channel
// number through the pointer that the move empties.
void ConnectionCore::RegisterChannel(std::shared_ptr<IChannelSource> source) {
  if (!source) throw InvalidArgumentError("no channel source given");
  log_.Debug(kMessages, "channel source for channel {0}", source->Channel());
  channels_.RegisterSource(std::move(source));
}

// The sender is read once, so one pass gives the same sender to each handler the router returns.
void ConnectionCore::AttachSenderToHandlers() {
  const auto sender = Sender();
  for (const auto& handler : channels_.Handlers()) handler->AttachSender(sender);
}

// Returns true only if a close notice was handed to the sender. The router leaves the channel
// first, so with no sender the result is false although the channel has already been left.
bool ConnectionCore::CloseCurrentChannel() {
  log_.Debug(kMessages, "closing the current channel");
  // No channel opens after this close, so the peer hears it last.
  const auto channel = channels_.Leave();
  const auto sender = Sender();
  if (!channel || !sender) return false;
  log_.Debug(kMessages, "closing channel {0}", *channel);
  sender->SendChannelNotice2(*channel);
  return true;
}

// Holds its own reference to the transport for the whole call. With no transport the flush
// argument is false, because the null test comes first.
void ConnectionCore::OpenChannel(uint8_t channel, int32_t value) {
  const std::shared_ptr<ITransport> transport = CurrentTransport();
  channels_.OpenChannel(channel, value, Sender(), transport && transport->FlushAfterWrite());
}

void ConnectionCore::OnChannelOpenRequest(uint8_t channel, uint16_t value) {
  log_.Debug(kMessages, "peer asks for channel {0}", channel);
  // True means the channel may open at once. On false nothing is opened here; the request waits in
  // the readiness state. The unsigned 16-bit value widens without a sign change, so 65535 reaches
  // OpenChannel as 65535.
  if (readiness_.RequestChannel(channel, value)) {
    OpenChannel(channel, value);
  } else {
    log_.Debug(kMessages, "channel {0} held until the session is established", channel);
  }
}

void ConnectionCore::OnChunkData(std::span<const uint8_t> payload) { channels_.Deliver(payload); }

// Value notice for the channel's handler.
void ConnectionCore::OnChannelMessage1(const ChannelRecord1& record) {
  log_.Debug(kMessages, "channel {0} value {1}", record.channel, record.value);
  channels_.GetChannelHandler(record.channel)->OnChannelValue(record);
}

// The peer closed the active source's channel.
void ConnectionCore::OnChannelMessage2(const ChannelRecord2& record) {
  log_.Debug(kMessages, "channel {0} closed", record.channel);
  // The record's channel number is used for the log alone; the router closes whichever source is
  // active.
  channels_.CloseActiveSource();
}

void ConnectionCore::OnChannelMessage3(const ChannelOpenMessage& record) {
  log_.Debug(kMessages, "channel {0} opened: encoding {1}, parameter {2}", record.channel,
             static_cast<uint16_t>(record.encoding), record.parameter);
  channels_.GetChannelHandler(record.channel)->OnChannelOpened(record);
}

// The peer's channel request.
void ConnectionCore::OnChannelMessage4(const ChannelRecord4& record) {
  OnChannelOpenRequest(record.channel, record.value);
}

// The peer stopped a channel.
void ConnectionCore::OnTwoByteMessageFB(const TwoByteRecord& record) {
  log_.Debug(kMessages, "channel {0} stopped", record.value);
  // The channel number travels in the record's value field.
  channels_.StopChannel(record.value);
}

void ConnectionCore::OnTwoByteMessageFC(const TwoByteRecord& record) {
  log_.Debug(kMessages, "channel {0} signalled", record.value);
  channels_.SignalChannel(record.value);
}

}  // namespace korvi
