// The whole public surface of the packet sender: the connection core and the
// channel participants write every message, data chunk and flush through it.
//
// Threads: any thread may call any operation. Every frame, chunk and flush is
// written under one writer gate, which admits callers in arrival order, so
// frames of different callers reach the stream whole and one after another.
// All operations block until their bytes are written (the design's
// asynchronous variants are blocking calls here).
//
// Failures: record-building errors (a text too long for its area, more than
// 112 items, data over 240 bytes, fewer than four words) are thrown before the
// gate is taken and nothing is written. The Send* operations never throw for a
// failed write: a closed stream (ObjectClosedError) and a broken stream
// (IoError) are dropped silently, since the receive loop reports the end of the
// connection; any other write failure is logged. SendChecked, SendCode78 and
// SendCode13 drop the same two kinds and throw every other one; WriteChunk and
// Flush throw every failure. Which message code each operation sends is fixed
// in protocol/MessageCodes.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace korvi {

class Stream;
class IChannelCipher;
struct Guid;
struct HostOptionEntry;
enum class ChannelEncoding : uint16_t;

class IChannelSender {
 public:
  virtual ~IChannelSender() = default;

  // Stream handling. After a swap every write goes to the new stream; with
  // FlushAfterWrite both the new and the previous stream are flushed. The
  // previous stream is neither closed nor released before the next swap.
  virtual void SwapStream(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite) = 0;
  virtual bool CipherAllowed() const = 0;
  virtual bool FlushAfterWrite() const = 0;
  // Whether a swap has put the sender on a new stream; the only swap is the
  // in-place TLS upgrade, so a swapped sender writes into TLS.
  virtual bool StreamSwapped() const { return false; }

  // Cipher. StartEncryption sends the encryption-on notice (still plain) and
  // switches encryption on for every later byte, once and for good; it does
  // nothing without a cipher or when the cipher is not allowed.
  virtual std::shared_ptr<IChannelCipher> Cipher() const = 0;
  virtual void SetCipher(std::shared_ptr<IChannelCipher> cipher) = 0;
  virtual void StartEncryption() = 0;
  virtual bool EncryptionActive() const = 0;

  // Raw write without the gate and without a flush; the bytes are encrypted in
  // place when encryption is on. Throws what the stream throws.
  virtual void Write(std::span<uint8_t> bytes) = 0;
  // One whole frame under the gate, flushed when FlushAfterWrite is set; the
  // bytes are encrypted in place when encryption is on. Never throws.
  virtual void Send(std::span<uint8_t> frame) = 0;
  // As Send, but a failure other than the two silently dropped kinds is thrown
  // to the caller (without a log line).
  virtual void SendChecked(std::span<uint8_t> frame) = 0;
  // One data chunk [count][count bytes] under the gate, without a flush.
  // count must be 1 to 240 (InvalidArgumentError otherwise, nothing written).
  virtual void WriteChunk(std::span<const uint8_t> payload) = 0;
  // All of `payload` as consecutive data chunks of 240 bytes (the last one
  // shorter), framed exactly as WriteChunk frames each. A sender may write
  // them together, so one burst costs one write of the stream (one TLS record,
  // one socket write) instead of one per chunk. Nothing for an empty payload.
  virtual void WriteChunks(std::span<const uint8_t> payload) {
    constexpr std::size_t kMostPerChunk = 240;
    while (!payload.empty()) {
      const std::size_t n = payload.size() < kMostPerChunk ? payload.size() : kMostPerChunk;
      WriteChunk(payload.first(n));
      payload = payload.subspan(n);
    }
  }
  // Under the gate: flushes the stream, then the previous one.
  virtual void Flush() = 0;

  // Channel messages.
  virtual void SendChannelValue(uint8_t channel, uint16_t value) = 0;
  virtual void SendChannelNotice1(uint8_t channel) = 0;  // the open request of a channel
  virtual void SendChannelOpen(uint8_t channel, ChannelEncoding encoding, int32_t parameter) = 0;
  virtual void SendChannelFlag(uint8_t channel, bool flag) = 0;
  virtual void SendChannelNotice2(uint8_t channel) = 0;  // the close of a channel
  virtual void SendChannelGuid(uint8_t channel, const Guid& id) = 0;
  virtual void SendSwitch5(bool flag) = 0;
  virtual void SendSwitch7(bool flag) = 0;
  virtual void SendChannelOneValue(uint16_t value) = 0;
  virtual void SendChannelNotice3(uint8_t channel) = 0;  // the release of input control
  virtual void SendChannelFlagAndValues(uint8_t channel, bool flag, const std::array<int32_t, 6>& values) = 0;

  // Two- and five-byte messages.
  virtual void SendTwoByteFB(uint8_t value) = 0;
  virtual void SendTwoByteFD(uint8_t value) = 0;
  virtual void SendTwoByteFF(uint8_t value) = 0;
  virtual void SendFiveByte(uint32_t value) = 0;

  // Short messages.
  virtual void SendWordList(std::span<const uint16_t> items) = 0;
  virtual void SendShortValue(uint16_t value) = 0;
  virtual void SendUInt32A(uint32_t value) = 0;
  virtual void SendUInt32B(uint32_t value) = 0;
  virtual void SendTextA(std::string_view text) = 0;
  virtual void SendTextAndGuid(std::string_view text, const Guid& id) = 0;
  virtual void SendSessionIdentity(std::string_view text, const Guid& first, const Guid& second,
                                   std::optional<std::string_view> secondText) = 0;
  virtual void SendValueAndText(uint16_t value, std::string_view text) = 0;
  virtual void SendTextB(std::string_view text) = 0;
  virtual void SendTextC(std::string_view text) = 0;
  virtual void SendUInt32C(uint32_t value) = 0;
  virtual void SendUInt32D(uint32_t value) = 0;
  virtual void SendInt32(int32_t value) = 0;
  virtual void SendFlagCode8(bool flag) = 0;
  virtual void SendFlagCode7(bool flag) = 0;  // with true: the encryption-on notice
  virtual void SendTextD(std::string_view text) = 0;
  virtual void SendTextE(std::string_view text) = 0;
  virtual void SendHostOptions(std::span<const HostOptionEntry> entries) = 0;
  virtual void SendChannelText(uint8_t channel, uint32_t value, uint16_t word, std::string_view text) = 0;
  virtual void SendValuesAndWords(uint16_t first, uint16_t second, std::span<const uint16_t> words) = 0;
  virtual void SendCode20() = 0;  // upgrade expected
  virtual void SendCode78() = 0;  // the upgrade handshake follows; through SendChecked
  virtual void SendCode13() = 0;  // keep-alive; through SendChecked
  virtual void SendCode21Text(std::string_view text) = 0;
};

}  // namespace korvi
