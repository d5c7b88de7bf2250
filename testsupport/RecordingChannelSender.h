// A channel sender that writes nothing and records, in order, which operation
// was called with which payload, so tests can see what left and when.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/packets/ChannelSender.h"

namespace korvi {

class RecordingChannelSender : public IChannelSender {
 public:
  struct Call {
    std::string op;              // the operation's name, e.g. "WriteChunk", "Flush", "SendCode13"
    std::vector<uint8_t> bytes;  // the payload or frame, when the operation has one
    uint32_t value = 0;          // the first numeric argument, when it has one
  };

  std::vector<Call> Calls() const;
  std::vector<std::string> Ops() const;
  // Waits until at least `count` calls were recorded; false after the time-out.
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Runs before every recorded call, on the caller's thread; it may throw to fail the call.
  void SetHook(std::function<void(const std::string& op)> hook);

  void SwapStream(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite) override;
  bool CipherAllowed() const override { return cipher_allowed_; }
  bool FlushAfterWrite() const override { return flush_after_write_; }
  std::shared_ptr<IChannelCipher> Cipher() const override;
  void SetCipher(std::shared_ptr<IChannelCipher> cipher) override;
  void StartEncryption() override { Record("StartEncryption"); }
  bool EncryptionActive() const override { return false; }
  void Write(std::span<uint8_t> bytes) override { Record("Write", bytes); }
  void Send(std::span<uint8_t> frame) override { Record("Send", frame); }
  void SendChecked(std::span<uint8_t> frame) override { Record("SendChecked", frame); }
  void WriteChunk(std::span<const uint8_t> payload) override { Record("WriteChunk", payload); }
  // Recorded chunk by chunk as WriteChunk; the number of these calls is counted apart.
  void WriteChunks(std::span<const uint8_t> payload) override {
    ++write_chunks_calls_;
    IChannelSender::WriteChunks(payload);
  }
  // How many times WriteChunks was called: each call is one write of the stream.
  int WriteChunksCalls() const { return write_chunks_calls_.load(); }
  void Flush() override { Record("Flush"); }
  void SendChannelValue(uint8_t channel, uint16_t value) override;
  void SendChannelNotice1(uint8_t channel) override { Record("SendChannelNotice1", {}, channel); }
  void SendChannelOpen(uint8_t channel, ChannelEncoding encoding, int32_t parameter) override;
  // Bytes: the channel, then the flag.
  void SendChannelFlag(uint8_t channel, bool flag) override {
    Record("SendChannelFlag", std::vector<uint8_t>{channel, static_cast<uint8_t>(flag)}, channel);
  }
  void SendChannelNotice2(uint8_t channel) override { Record("SendChannelNotice2", {}, channel); }
  void SendChannelGuid(uint8_t channel, const Guid&) override { Record("SendChannelGuid", {}, channel); }
  void SendSwitch5(bool flag) override { Record("SendSwitch5", {}, flag); }
  void SendSwitch7(bool flag) override { Record("SendSwitch7", {}, flag); }
  void SendChannelOneValue(uint16_t value) override { Record("SendChannelOneValue", {}, value); }
  void SendChannelNotice3(uint8_t channel) override { Record("SendChannelNotice3", {}, channel); }
  void SendChannelFlagAndValues(uint8_t channel, bool, const std::array<int32_t, 6>&) override {
    Record("SendChannelFlagAndValues", {}, channel);
  }
  void SendTwoByteFB(uint8_t value) override { Record("SendTwoByteFB", {}, value); }
  void SendTwoByteFD(uint8_t value) override { Record("SendTwoByteFD", {}, value); }
  void SendTwoByteFF(uint8_t value) override { Record("SendTwoByteFF", {}, value); }
  void SendFiveByte(uint32_t value) override { Record("SendFiveByte", {}, value); }
  void SendWordList(std::span<const uint16_t>) override { Record("SendWordList"); }
  void SendShortValue(uint16_t value) override { Record("SendShortValue", {}, value); }
  void SendUInt32A(uint32_t value) override { Record("SendUInt32A", {}, value); }
  void SendUInt32B(uint32_t value) override { Record("SendUInt32B", {}, value); }
  void SendTextA(std::string_view) override { Record("SendTextA"); }
  void SendTextAndGuid(std::string_view, const Guid&) override { Record("SendTextAndGuid"); }
  void SendSessionIdentity(std::string_view, const Guid&, const Guid&, std::optional<std::string_view>) override {
    Record("SendSessionIdentity");
  }
  void SendValueAndText(uint16_t value, std::string_view) override { Record("SendValueAndText", {}, value); }
  void SendTextB(std::string_view) override { Record("SendTextB"); }
  void SendTextC(std::string_view) override { Record("SendTextC"); }
  void SendUInt32C(uint32_t value) override { Record("SendUInt32C", {}, value); }
  void SendUInt32D(uint32_t value) override { Record("SendUInt32D", {}, value); }
  void SendInt32(int32_t value) override { Record("SendInt32", {}, static_cast<uint32_t>(value)); }
  void SendFlagCode8(bool flag) override { Record("SendFlagCode8", {}, flag); }
  void SendFlagCode7(bool flag) override { Record("SendFlagCode7", {}, flag); }
  void SendTextD(std::string_view) override { Record("SendTextD"); }
  void SendTextE(std::string_view) override { Record("SendTextE"); }
  // Bytes: the entries as the list writes them; value: the number of entries.
  void SendHostOptions(std::span<const HostOptionEntry> entries) override;
  void SendChannelText(uint8_t channel, uint32_t, uint16_t, std::string_view) override {
    Record("SendChannelText", {}, channel);
  }
  void SendValuesAndWords(uint16_t first, uint16_t, std::span<const uint16_t>) override {
    Record("SendValuesAndWords", {}, first);
  }
  void SendCode20() override { Record("SendCode20"); }
  void SendCode78() override { Record("SendCode78"); }
  void SendCode13() override { Record("SendCode13"); }
  void SendCode21Text(std::string_view) override { Record("SendCode21Text"); }

 private:
  void Record(std::string op, std::span<const uint8_t> bytes = {}, uint32_t value = 0);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  std::function<void(const std::string&)> hook_;
  std::atomic<int> write_chunks_calls_{0};
  std::shared_ptr<IChannelCipher> cipher_;
  bool cipher_allowed_ = true;
  bool flush_after_write_ = false;
};

}  // namespace korvi
