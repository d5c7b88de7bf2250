// A channel participant for tests: both sides of one channel. It records every
// call the core makes, keeps the bytes it receives, and gives a scripted
// stream as its outgoing data (the test pushes bytes into Outgoing()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/engine/ChannelParticipant.h"
#include "testsupport/ScriptedStream.h"

namespace korvi {

class FakeChannelParticipant : public IChannelHandler, public IChannelSource {
 public:
  explicit FakeChannelParticipant(uint8_t channel) : channel_(channel) {}

  uint8_t Channel() const override { return channel_; }
  void AttachSender(std::shared_ptr<IChannelSender> sender) override;
  void Receive(std::span<const uint8_t> data) override;
  void OnChannelOpened(const ChannelOpenMessage& record) override;
  void OnChannelValue(const ChannelRecord1& record) override;
  void OnChannelStopped() override { Record("Stopped"); }
  void OnChannelSignal() override { Record("Signal"); }
  void Open(std::shared_ptr<IChannelSender> sender, int32_t value) override;
  std::shared_ptr<Stream> GetStream() override;
  void OnChannelClosed() override { Record("Closed"); }

  // The stream the pump reads; the test pushes outgoing bytes into it.
  const std::shared_ptr<ScriptedStream>& Outgoing() const { return outgoing_; }
  // Makes the next Open send a channel-open message (encoding 2, parameter 9)
  // through the sender, as the real participants do.
  void SendOpenMessageOnOpen(bool send) { send_open_ = send; }
  // Makes GetStream give this stream instead of Outgoing().
  void SetStream(std::shared_ptr<Stream> stream) { stream_ = std::move(stream); }

  std::vector<std::string> Calls() const;
  std::vector<uint8_t> Received() const;
  std::vector<std::shared_ptr<IChannelSender>> AttachedSenders() const;
  bool WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForCall(const std::string& call, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void Record(std::string call);

  uint8_t channel_;
  std::shared_ptr<ScriptedStream> outgoing_ = std::make_shared<ScriptedStream>();
  std::shared_ptr<Stream> stream_;
  bool send_open_ = false;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<uint8_t> received_;
  std::vector<std::shared_ptr<IChannelSender>> senders_;
};

}  // namespace korvi
