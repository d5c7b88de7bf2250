// The two sides of a channel participant (the sign-in negotiator on channel 16,
// the remote-control session on channel 2): the handler receives the channel's
// messages and data, the source gives the stream whose bytes the core sends.
//
// Threads: the connection core calls the handler operations and Open on its
// receive loop (Open also on the task that completes the session), and
// AttachSender on the owner's thread and on the connect task. A source's
// stream is read by the channel pump's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace korvi {

class IChannelSender;
class Stream;
struct ChannelOpenMessage;
struct ChannelRecord1;

// The receiving side of a channel.
class IChannelHandler {
 public:
  virtual ~IChannelHandler() = default;

  virtual uint8_t Channel() const = 0;
  // Null at registration before the connection exists, then the connection's sender.
  virtual void AttachSender(std::shared_ptr<IChannelSender> sender) = 0;
  // Takes the payload of incoming data chunks; returns once the bytes are
  // taken, so the participant's consumer paces the whole connection.
  virtual void Receive(std::span<const uint8_t> data) = 0;
  // The peer's channel-open record for this channel.
  virtual void OnChannelOpened(const ChannelOpenMessage& record) = 0;
  // The peer's 16-bit value notice for this channel.
  virtual void OnChannelValue(const ChannelRecord1& record) = 0;
  // The peer stopped this channel; the core then forgets its current handler.
  virtual void OnChannelStopped() = 0;
  virtual void OnChannelSignal() = 0;
};

// The sending side of a channel.
class IChannelSource {
 public:
  virtual ~IChannelSource() = default;

  virtual uint8_t Channel() const = 0;
  // Called each time the peer asks for this channel: sends the channel's open
  // messages through the sender.
  virtual void Open(std::shared_ptr<IChannelSender> sender, int32_t value) = 0;
  // The stream of outgoing channel bytes; asked once when the source becomes
  // active. It must honour a read time-out and end (read 0) when the channel's
  // outgoing data ends.
  virtual std::shared_ptr<Stream> GetStream() = 0;
  // The peer's header-only close message arrived while this source is active.
  virtual void OnChannelClosed() = 0;
};

}  // namespace korvi
