// The channels of one connection: the registered participants, the handler
// that incoming data and channel messages go to, and the active source whose
// stream the channel pump carries to the peer.
//
// Threads: registration on the owner's thread before the connection starts;
// routing and delivery on the receive loop; OpenChannel on the receive loop or
// on the task that completes the session; StopPump and the getters from any
// thread. `mutex_` guards the maps, the current handler, the active source and
// the pump; it is never held while calling a participant or stopping a pump.
// `open_mutex_` makes each OpenChannel one step, so two openings never race to
// replace the pump.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "protocol/engine/ChannelParticipant.h"
#include "protocol/engine/ChannelPump.h"

namespace korvi {

class IChannelSender;
class SendHold;

class ChannelRouter {
 public:
  struct PumpHooks {
    std::function<bool()> isReady;                        // session established: keep-alives allowed
    std::function<void(std::exception_ptr)> onFailure;    // a pump failed
    int32_t readTimeoutMs = ChannelPump::kReadTimeoutMs;
    std::shared_ptr<SendHold> hold;                       // held by the in-place upgrade
    std::function<void()> bindThread;                     // run first on each pump thread
    std::function<void()> unbindThread;                   // run last on each pump thread
  };

  ChannelRouter();
  explicit ChannelRouter(PumpHooks hooks);
  ~ChannelRouter();
  ChannelRouter(const ChannelRouter&) = delete;
  ChannelRouter& operator=(const ChannelRouter&) = delete;

  // A later registration of the same channel number replaces the earlier one.
  void RegisterHandler(std::shared_ptr<IChannelHandler> handler);
  void RegisterSource(std::shared_ptr<IChannelSource> source);
  std::vector<std::shared_ptr<IChannelHandler>> Handlers() const;

  // The current handler, chosen by the first message naming a channel and kept
  // until that channel stops. ProtocolException when the channel has no
  // handler or another channel is current (the current one stays).
  std::shared_ptr<IChannelHandler> GetChannelHandler(uint8_t channel);
  std::optional<uint8_t> CurrentChannel() const;

  // Hands incoming chunk data to the current handler and returns once it is
  // taken; ResultCodeException 0xC004C05C when no handler is current.
  void Deliver(std::span<const uint8_t> data);
  // The peer stopped the channel: its handler is told, and the next message
  // may choose another channel.
  void StopChannel(uint8_t channel);
  void SignalChannel(uint8_t channel);
  // The peer's close for the active source; ProtocolException when none is active.
  void CloseActiveSource();

  // Makes the channel's source active and opens it. A newly active source gets
  // a new pump; the previous pump is stopped and has ended before it starts.
  // Reopening the active channel only opens it again. ProtocolException when
  // the channel has no source.
  void OpenChannel(uint8_t channel, int32_t value, const std::shared_ptr<IChannelSender>& sender, bool flushWanted);
  std::optional<uint8_t> ActiveChannel() const;
  // This side leaves in order: the channel it is on (the current handler's,
  // or while none is current, its active source's; nothing when neither),
  // and from here on no channel opens (OpenChannel does nothing), so that the
  // close this side then sends is its last word on channels. An opening
  // under way finishes first.
  std::optional<uint8_t> Leave();

  // Stops the running pump, if any, and waits for it unless called on it.
  void StopPump();

 private:
  PumpHooks hooks_;
  mutable std::mutex mutex_;
  std::mutex open_mutex_;
  std::map<uint8_t, std::shared_ptr<IChannelHandler>> handlers_;
  std::map<uint8_t, std::shared_ptr<IChannelSource>> sources_;
  std::shared_ptr<IChannelHandler> current_;
  std::shared_ptr<IChannelSource> active_;
  std::unique_ptr<ChannelPump> pump_;
  bool leaving_ = false;  // guarded by open_mutex_
};

}  // namespace korvi
