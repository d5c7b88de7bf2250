/*
 * Routes one connection's channel traffic in both directions: incoming data goes to one current
 * handler, and outgoing bytes come from one active source, whose stream a pump reads. A channel
 * message picks the current handler and a stop clears it, so a message must name a channel before
 * Deliver has a target. Opening a channel replaces the active source and its pump independently of
 * the current handler. Where both locks are needed, open_mutex_ is taken before mutex_.
 */
#include "protocol/engine/ChannelRouter.h"

#include <algorithm>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/streams/BlockingPipeStream.h"

namespace korvi {

namespace {
constexpr LogModule kLog = log_module::kMessages;
std::string Num(uint8_t channel) { return std::to_string(static_cast<int>(channel)); }
}  // namespace

ChannelRouter::ChannelRouter() = default;
ChannelRouter::ChannelRouter(PumpHooks hooks) : hooks_(std::move(hooks)) {}
ChannelRouter::~ChannelRouter() { StopPump(); }

void ChannelRouter::RegisterHandler(std::shared_ptr<IChannelHandler> handler) {
  if (!handler) throw InvalidArgumentError("no channel handler given");
  // Read before the move below, which leaves handler empty.
  const uint8_t channel = handler->Channel();
  NetClientLog().Debug(kLog, "Channel handler registered for channel {0}", channel);
  std::lock_guard lock(mutex_);
  // Replacing an entry doesn't disturb a handler that is already current, since current_ holds its
  // own reference.
  handlers_[channel] = std::move(handler);
}

void ChannelRouter::RegisterSource(std::shared_ptr<IChannelSource> source) {
  if (!source) throw InvalidArgumentError("no channel source given");
  const uint8_t channel = source->Channel();
  NetClientLog().Debug(kLog, "Channel source registered for channel {0}", channel);
  std::lock_guard lock(mutex_);
  sources_[channel] = std::move(source);
}

// Returns a copy in ascending channel order, so the caller can use the handlers without the lock.
std::vector<std::shared_ptr<IChannelHandler>> ChannelRouter::Handlers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<IChannelHandler>> all;
  for (const auto& [channel, handler] : handlers_) all.push_back(handler);
  return all;
}

// With nothing current, a message for channel 5 makes 5's handler current. A message for 7 then
// throws, naming both numbers, until StopChannel(5) clears the choice.
std::shared_ptr<IChannelHandler> ChannelRouter::GetChannelHandler(uint8_t channel) {
  std::unique_lock lock(mutex_);
  if (!current_) {
    auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
      lock.unlock();
      throw ProtocolException("no handler for channel " + Num(channel));
    }
    current_ = found->second;
    return current_;
  }
  // The copy keeps the handler alive once the lock is released, even if current_ is reset
  // meanwhile.
  auto current = current_;
  lock.unlock();
  const uint8_t currentChannel = current->Channel();
  if (currentChannel == channel) return current;
  throw ProtocolException("message for channel " + Num(channel) + " while channel " + Num(currentChannel) +
                          " is current");
}

std::optional<uint8_t> ChannelRouter::CurrentChannel() const {
  std::shared_ptr<IChannelHandler> current;
  {
    std::lock_guard lock(mutex_);
    current = current_;
  }
  if (!current) return std::nullopt;
  return current->Channel();
}

void ChannelRouter::Deliver(std::span<const uint8_t> data) {
  std::shared_ptr<IChannelHandler> current;
  {
    std::lock_guard lock(mutex_);
    current = current_;
  }
  if (!current) {
    NetClientLog().Error(kLog, "Channel data of {0} bytes with no channel handler", data.size());
    throw ResultCodeException(result_code::kNoChannelHandler,
                              "Channel data of " + std::to_string(data.size()) + " bytes arrived with no channel open. ");
  }
  current->Receive(data);
}

void ChannelRouter::StopChannel(uint8_t channel) {
  NetClientLog().Debug(kLog, "Channel {0} stopped", channel);
  // When no handler is current, this call first selects the channel's own, so a stop without
  // earlier traffic still reaches it. If the lookup or the handler throws, current_ is not
  // cleared.
  GetChannelHandler(channel)->OnChannelStopped();
  std::lock_guard lock(mutex_);
  current_.reset();
}

// Like any channel message, a signal selects the handler when none is current.
void ChannelRouter::SignalChannel(uint8_t channel) {
  NetClientLog().Debug(kLog, "Channel {0} signalled", channel);
  GetChannelHandler(channel)->OnChannelSignal();
}

void ChannelRouter::CloseActiveSource() {
  std::shared_ptr<IChannelSource> active;
  {
    std::lock_guard lock(mutex_);
    active = active_;
  }
  if (!active) {
    NetClientLog().Error(kLog, "Channel close with no active channel source");
    throw ProtocolException("channel close while no channel is open");
  }
  // The source stays active after its close: ActiveChannel still reports it, and another request
  // for its channel takes the reopen path and makes no new pump.
  active->OnChannelClosed();
}

void ChannelRouter::OpenChannel(uint8_t channel, int32_t value, const std::shared_ptr<IChannelSender>& sender,
                                bool flushWanted) {
  // Held to the end of the opening, including the wait for the old pump, so Leave can't set
  // leaving_ halfway through.
  std::lock_guard opening(open_mutex_);
  if (leaving_) {
    NetClientLog().Debug(kLog, "Channel {0} not opened: this side is leaving", channel);
    return;
  }
  std::shared_ptr<IChannelSource> source;
  std::unique_ptr<ChannelPump> previous;
  bool reopen = false;
  {
    std::lock_guard lock(mutex_);
    auto found = sources_.find(channel);
    if (found == sources_.end()) {
      NetClientLog().Error(kLog, "Channel {0} requested but no source serves it", channel);
      throw ProtocolException("no source for channel " + Num(channel));
    }
    source = found->second;
    reopen = active_ && active_->Channel() == channel;
    if (!reopen) {
      // Set before Open runs, so a close that arrives during the opening already goes to the new
      // source.
      active_ = source;
      // Moved out so that the wait in Stop happens without mutex_, which other router calls need.
      previous = std::move(pump_);
    }
  }
  NetClientLog().Debug(kLog, "Opening channel {0} with value {1}", channel, value);
  if (reopen) {
    source->Open(sender, value);
    return;
  }
  // The previous pump has ended before the new source's stream is read, so two
  // pumps never carry bytes at the same time.
  if (previous) previous->Stop();
  previous.reset();

  source->Open(sender, value);
  ChannelPump::Setup setup;
  setup.source = source->GetStream();
  // The participants' pipes tell how much is waiting, so a burst is flushed once.
  if (auto pipe = std::dynamic_pointer_cast<BlockingPipeStream>(setup.source)) {
    // The lambda shares ownership of the pipe. A negative length is raised to 0 first, because -1
    // cast to size_t would become a huge count.
    setup.waitingBytes = [pipe] { return static_cast<std::size_t>(std::max<int64_t>(pipe->Length(), 0)); };
  }
  setup.sender = sender;
  setup.flushWanted = flushWanted;
  setup.isReady = hooks_.isReady;
  setup.onFailure = hooks_.onFailure;
  setup.readTimeoutMs = hooks_.readTimeoutMs;
  setup.hold = hooks_.hold;
  setup.onThreadStart = hooks_.bindThread;
  setup.onThreadEnd = hooks_.unbindThread;
  // Construction starts the pump thread, so every field of setup must be filled in before this.
  auto pump = std::make_unique<ChannelPump>(std::move(setup));
  std::lock_guard lock(mutex_);
  pump_ = std::move(pump);
}

std::optional<uint8_t> ChannelRouter::Leave() {
  std::lock_guard opening(open_mutex_);
  leaving_ = true;
  std::lock_guard lock(mutex_);
  if (current_) return current_->Channel();
  if (active_) return active_->Channel();
  return std::nullopt;
}

std::optional<uint8_t> ChannelRouter::ActiveChannel() const {
  std::shared_ptr<IChannelSource> active;
  {
    std::lock_guard lock(mutex_);
    active = active_;
  }
  if (!active) return std::nullopt;
  return active->Channel();
}

// Whoever moves the pump out stops it; a second concurrent call finds none and returns without
// waiting.
void ChannelRouter::StopPump() {
  std::unique_ptr<ChannelPump> pump;
  {
    std::lock_guard lock(mutex_);
    pump = std::move(pump_);
  }
  if (pump) pump->Stop();
}

}  // namespace korvi
