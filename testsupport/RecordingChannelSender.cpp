/*
 * Turns sender operations into entries of one list: Record runs the test's hook, appends the call
 * and wakes waiters, while Calls, Ops and WaitForCalls look at the list from the test's side. One
 * mutex guards the list, the hook and the cipher. Since Record takes that mutex itself, no method
 * may call it with the lock held.
 */
#include "testsupport/RecordingChannelSender.h"

#include "protocol/wire/HostOptionList.h"

namespace korvi {

// Returns a copy, so a test can go through it while other threads keep recording.
std::vector<RecordingChannelSender::Call> RecordingChannelSender::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingChannelSender::Ops() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ops;
  for (const Call& call : calls_) ops.push_back(call.op);
  return ops;
}

bool RecordingChannelSender::WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before any waiting, so calls recorded earlier count too.
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void RecordingChannelSender::SetHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void RecordingChannelSender::SwapStream(std::shared_ptr<Stream>, bool cipherAllowed, bool flushAfterWrite) {
  // Recorded before the lock is taken, because the mutex is not recursive. If the hook throws,
  // both flags keep their old values.
  Record("SwapStream", {}, cipherAllowed);
  std::lock_guard lock(mutex_);
  cipher_allowed_ = cipherAllowed;
  flush_after_write_ = flushAfterWrite;
}

std::shared_ptr<IChannelCipher> RecordingChannelSender::Cipher() const {
  std::lock_guard lock(mutex_);
  return cipher_;
}

void RecordingChannelSender::SetCipher(std::shared_ptr<IChannelCipher> cipher) {
  Record("SetCipher");
  std::lock_guard lock(mutex_);
  cipher_ = std::move(cipher);
}

void RecordingChannelSender::SendChannelValue(uint8_t channel, uint16_t value) {
  Record("SendChannelValue", std::vector<uint8_t>{channel}, value);
}

void RecordingChannelSender::SendHostOptions(std::span<const HostOptionEntry> entries) {
  std::vector<uint8_t> bytes;
  for (const HostOptionEntry& entry : entries) entry.WriteTo(bytes);
  Record("SendHostOptions", bytes, static_cast<uint32_t>(entries.size()));
}

void RecordingChannelSender::SendChannelOpen(uint8_t channel, ChannelEncoding, int32_t parameter) {
  // A negative parameter wraps when recorded: -1 appears as 4294967295.
  Record("SendChannelOpen", std::vector<uint8_t>{channel}, static_cast<uint32_t>(parameter));
}

void RecordingChannelSender::Record(std::string op, std::span<const uint8_t> bytes, uint32_t value) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the hook runs unlocked and may itself call Calls or SetHook without a
    // deadlock.
    hook = hook_;
  }
  // A throw here leaves before the append, so a call failed by the hook is missing from the list.
  if (hook) hook(op);
  // Notified with the lock held: a waiter woken by it may free this object.
  std::lock_guard lock(mutex_);
  // The bytes are copied because the span may point to a temporary, as in SendChannelValue.
  calls_.push_back(Call{std::move(op), std::vector<uint8_t>(bytes.begin(), bytes.end()), value});
  changed_.notify_all();
}

}  // namespace korvi
