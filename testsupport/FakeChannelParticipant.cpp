/*
 * Logs what the core does to a channel so that a test can wait for it and inspect it from another
 * thread. Calls, bytes and senders share one mutex, and each new call or batch of bytes wakes the
 * waiters.
 */
#include "testsupport/FakeChannelParticipant.h"

#include <algorithm>

#include "protocol/packets/ChannelSender.h"

namespace korvi {

void FakeChannelParticipant::AttachSender(std::shared_ptr<IChannelSender> sender) {
  {
    // The sender is stored before the call is recorded, so a test woken by "AttachSender" already
    // finds it. The lock ends first because Record takes the same mutex.
    std::lock_guard lock(mutex_);
    senders_.push_back(sender);
  }
  Record(sender ? "AttachSender" : "AttachSender(null)");
}

void FakeChannelParticipant::Receive(std::span<const uint8_t> data) {
  // Notified with the lock held: a waiter woken by it may free this object.
  std::lock_guard lock(mutex_);
  // Bytes run together without message boundaries, and no call is recorded.
  received_.insert(received_.end(), data.begin(), data.end());
  changed_.notify_all();
}

void FakeChannelParticipant::OnChannelOpened(const ChannelOpenMessage&) { Record("Opened"); }

void FakeChannelParticipant::OnChannelValue(const ChannelRecord1&) { Record("Value"); }

void FakeChannelParticipant::Open(std::shared_ptr<IChannelSender> sender, int32_t value) {
  Record("Open " + std::to_string(value));
  // Sent with the mutex free. The flag is not cleared, so later opens send too until it is
  // switched off.
  if (send_open_ && sender) sender->SendChannelOpen(channel_, static_cast<ChannelEncoding>(2), 9);
}

std::shared_ptr<Stream> FakeChannelParticipant::GetStream() {
  Record("GetStream");
  if (stream_) return stream_;
  return outgoing_;
}

std::vector<std::string> FakeChannelParticipant::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<uint8_t> FakeChannelParticipant::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::shared_ptr<IChannelSender>> FakeChannelParticipant::AttachedSenders() const {
  std::lock_guard lock(mutex_);
  return senders_;
}

bool FakeChannelParticipant::WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts bytes since construction, not since this call.
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= bytes; });
}

bool FakeChannelParticipant::WaitForCall(const std::string& call, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Matches the whole text, such as "Open 3", and an earlier identical call satisfies it at once.
  return changed_.wait_for(lock, timeout,
                           [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
}

void FakeChannelParticipant::Record(std::string call) {
  // Notified with the lock held: a waiter woken by it may free this object.
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

}  // namespace korvi
