// The only writer of one connection's outgoing byte stream: turns every message
// into one whole frame, writes data chunks, encrypts in place once encryption
// is started, and can move to an upgraded stream while still flushing the
// previous one.
//
// Threads: any thread may call any operation. write_gate_ admits one writer at
// a time and is held for the whole of every frame, chunk, flush and for the
// switch to encryption; state_mutex_ guards the stream and cipher pointers and
// is never held while writing. With a send hold, each of those first takes a
// pass (before the gate), so an in-place handshake that holds the other
// senders has the stream to itself; the raw Write takes none. Waiting for the
// hold or the gate is bounded (SendWaits): a send that gives up is dropped and
// logged, or throws where the operation throws its failures.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/logging/OwnerLogger.h"
#include "foundation/core/Stream.h"
#include "protocol/packets/ChannelCipher.h"
#include "protocol/packets/ChannelSender.h"
#include "protocol/packets/SendHold.h"
#include "protocol/packets/SendWaitLimit.h"

namespace korvi {

// Admits one writer at a time, in the order they arrived, so that a pump
// writing chunk after chunk cannot starve the other senders. Every wait is
// bounded by Close and by a time limit; past the limit the gate closes for
// good, because a writer that never returns means the stream is stuck.
class WriteGate {
 public:
  explicit WriteGate(std::chrono::milliseconds limit = kSendWaitLimit) : limit_(limit) {}
  // True once it is the caller's turn, false when the gate is closed (nothing
  // is written any more); TimeoutError past the limit. A true Enter is
  // followed by one Leave.
  bool Enter();
  void Leave();
  void Close();

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;  // guarded by mutex_
  uint64_t serving_ = 0;      // guarded by mutex_
  bool closed_ = false;       // guarded by mutex_
};

// How long a send may wait for its turn, and whom to tell when one gave up.
struct SendWaits {
  std::chrono::milliseconds limit = kSendWaitLimit;
  SendStuckHandler onStuck;
};

class PacketSender final : public IChannelSender {
 public:
  PacketSender(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite,
               std::shared_ptr<SendHold> hold = nullptr, SendWaits waits = {});
  PacketSender(const PacketSender&) = delete;
  PacketSender& operator=(const PacketSender&) = delete;

  // The connection is over: senders waiting for their turn give up, and
  // nothing is written any more. Idempotent.
  void Close();

  void SwapStream(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite) override;
  bool CipherAllowed() const override { return cipher_allowed_.load(); }
  bool FlushAfterWrite() const override { return flush_after_write_.load(); }
  bool StreamSwapped() const override { return stream_swapped_.load(); }

  std::shared_ptr<IChannelCipher> Cipher() const override;
  void SetCipher(std::shared_ptr<IChannelCipher> cipher) override;
  void StartEncryption() override;
  bool EncryptionActive() const override { return encryption_active_.load(); }

  void Write(std::span<uint8_t> bytes) override;
  void Send(std::span<uint8_t> frame) override;
  void SendChecked(std::span<uint8_t> frame) override;
  void WriteChunk(std::span<const uint8_t> payload) override;
  // The chunks framed into one buffer and written (and encrypted) in one go,
  // under one turn of the gate.
  void WriteChunks(std::span<const uint8_t> payload) override;
  void Flush() override;

  void SendChannelValue(uint8_t channel, uint16_t value) override;
  void SendChannelNotice1(uint8_t channel) override;
  void SendChannelOpen(uint8_t channel, ChannelEncoding encoding, int32_t parameter) override;
  void SendChannelFlag(uint8_t channel, bool flag) override;
  void SendChannelNotice2(uint8_t channel) override;
  void SendChannelGuid(uint8_t channel, const Guid& id) override;
  void SendSwitch5(bool flag) override;
  void SendSwitch7(bool flag) override;
  void SendChannelOneValue(uint16_t value) override;
  void SendChannelNotice3(uint8_t channel) override;
  void SendChannelFlagAndValues(uint8_t channel, bool flag, const std::array<int32_t, 6>& values) override;

  void SendTwoByteFB(uint8_t value) override;
  void SendTwoByteFD(uint8_t value) override;
  void SendTwoByteFF(uint8_t value) override;
  void SendFiveByte(uint32_t value) override;

  void SendWordList(std::span<const uint16_t> items) override;
  void SendShortValue(uint16_t value) override;
  void SendUInt32A(uint32_t value) override;
  void SendUInt32B(uint32_t value) override;
  void SendTextA(std::string_view text) override;
  void SendTextAndGuid(std::string_view text, const Guid& id) override;
  void SendSessionIdentity(std::string_view text, const Guid& first, const Guid& second,
                           std::optional<std::string_view> secondText) override;
  void SendValueAndText(uint16_t value, std::string_view text) override;
  void SendTextB(std::string_view text) override;
  void SendTextC(std::string_view text) override;
  void SendUInt32C(uint32_t value) override;
  void SendUInt32D(uint32_t value) override;
  void SendInt32(int32_t value) override;
  void SendFlagCode8(bool flag) override;
  void SendFlagCode7(bool flag) override;
  void SendTextD(std::string_view text) override;
  void SendTextE(std::string_view text) override;
  void SendHostOptions(std::span<const HostOptionEntry> entries) override;
  void SendChannelText(uint8_t channel, uint32_t value, uint16_t word, std::string_view text) override;
  void SendValuesAndWords(uint16_t first, uint16_t second, std::span<const uint16_t> words) override;
  void SendCode20() override;
  void SendCode78() override;
  void SendCode13() override;
  void SendCode21Text(std::string_view text) override;

 private:
  enum class OnFailure { Log, Throw };
  struct Streams {
    std::shared_ptr<Stream> current;
    std::shared_ptr<Stream> previous;
  };

  // One send's turn at the stream: a pass of the send hold (when there is
  // one), then write_gate_. Not entered once the sender is closed; a wait past
  // the limit tells the stuck handler and throws TimeoutError.
  class Turn {
   public:
    explicit Turn(PacketSender& sender);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool Entered() const { return entered_; }

   private:
    WriteGate& gate_;
    std::optional<SendHold::Pass> pass_;
    bool entered_ = false;
  };

  Streams CurrentStreams() const;
  // Writes one frame (and flushes when asked to) with write_gate_ held by the
  // caller. The two silently dropped failures end it quietly; any other is
  // logged or thrown as `onFailure` says.
  void WriteFrameLocked(std::span<uint8_t> frame, OnFailure onFailure);
  void SendFrame(std::span<uint8_t> frame, OnFailure onFailure);
  void SendBytes(std::vector<uint8_t> frame) { SendFrame(frame, OnFailure::Log); }

  OwnerLogger log_;
  const std::shared_ptr<SendHold> hold_;
  const SendStuckHandler on_stuck_;
  WriteGate write_gate_;

  mutable std::mutex state_mutex_;
  std::shared_ptr<Stream> stream_;           // guarded by state_mutex_
  std::shared_ptr<Stream> previous_stream_;  // guarded by state_mutex_
  std::shared_ptr<IChannelCipher> cipher_;   // guarded by state_mutex_

  std::atomic<bool> cipher_allowed_;
  std::atomic<bool> flush_after_write_;
  // Changed only with write_gate_ held, so a frame is encrypted whole or not at all.
  std::atomic<bool> encryption_active_{false};
  std::atomic<bool> stream_swapped_{false};
};

}  // namespace korvi
