// Turns the bytes one connection receives into frames, decodes every message
// and hands it, and the payload of every data chunk, to one IPacketListener.
// Decrypts in place through the channel cipher once the peer has switched
// decryption on.
//
// Threads: Process is called by one thread at a time (the receive loop), and
// the listener is called on that thread, in frame order. SetCipher, Cipher and
// DecryptionActive may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "foundation/logging/OwnerLogger.h"
#include "protocol/packets/ChannelCipher.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/packets/PacketListener.h"

namespace korvi {

class PacketReceiver {
 public:
  explicit PacketReceiver(IPacketListener& listener);
  PacketReceiver(const PacketReceiver&) = delete;
  PacketReceiver& operator=(const PacketReceiver&) = delete;

  // Installs the channel cipher; it is used from the next received byte on
  // while decryption is switched on.
  void SetCipher(std::shared_ptr<IChannelCipher> cipher);
  std::shared_ptr<IChannelCipher> Cipher() const;

  // Switched by the peer's encryption notice; false at construction.
  bool DecryptionActive() const { return decryption_active_.load(std::memory_order_acquire); }

  // Consumes every byte of one received block. A frame may span any number of
  // blocks; the partial frame is kept. The bytes are decrypted in place where
  // decryption is on. Returns once every frame the block completes has been
  // handled. Throws what the listener throws, and ProtocolException for a
  // message frame too short for its code (and channel); the rest of the block
  // is then dropped and the receiver is idle for the next block.
  void Process(std::span<uint8_t> block);

 private:
  enum class State : uint8_t { Idle, NeedLength, FillingFrame, FillingChunk };

  std::size_t ReadHeaderByte(std::span<uint8_t> block, std::size_t position);
  std::size_t ReadLengthByte(std::span<uint8_t> block, std::size_t position);
  std::size_t FillFrame(std::span<uint8_t> block, std::size_t position);
  std::size_t FillChunk(std::span<uint8_t> block, std::size_t position);
  std::size_t DeliverChunkRun(std::span<uint8_t> block, std::size_t position);
  void CompleteFrame();
  void ResetToIdle();

  void HandleFrame(std::span<const uint8_t> frame);
  void DispatchShortMessage(std::span<const uint8_t> frame);
  void DispatchByCode(std::span<const uint8_t> frame);
  // Decodes a short message's record and passes it on after a line without values.
  template <class Record>
  void Plain(std::span<const uint8_t> frame, void (IPacketListener::*operation)(const Record&));

  // Makes block[0, end) ready to parse: bytes not yet seen are decrypted when
  // decryption is on and a cipher is installed, and taken as they are
  // otherwise. Each byte is decided on once, when the parser first needs it,
  // so a switch by a message affects exactly the bytes after that message.
  void Reveal(std::span<uint8_t> block, std::size_t end);

  IPacketListener& listener_;
  OwnerLogger log_;

  mutable std::mutex cipher_mutex_;
  std::shared_ptr<IChannelCipher> cipher_;  // guarded by cipher_mutex_
  std::atomic<bool> decryption_active_{false};

  // Parser state, touched only by the thread in Process.
  State state_ = State::Idle;
  int32_t first_byte_ = -1;
  std::size_t total_ = 0;      // frame size (a chunk: its payload size)
  std::size_t remaining_ = 0;  // bytes of the frame still missing
  // The frame being assembled: a whole message frame, or a chunk's payload.
  std::array<uint8_t, kMaxFrameBytes> frame_{};
  std::vector<uint8_t> joined_;  // payloads of one run of complete chunks
  std::size_t revealed_ = 0;     // bytes of the current block already decided on
};

}  // namespace korvi
