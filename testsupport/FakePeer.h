// The peer's side of a connection in tests: writes exact frames to the
// connection core over an in-memory duplex and reads back, frame by frame,
// what the core sent, so a test can play an exchange step by step.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi {

class FakePeer {
 public:
  // Generous: a frame the core sends normally arrives within microseconds.
  static constexpr std::chrono::milliseconds kDefaultWait{10000};

  // `stream` is the peer's end of the duplex whose other end the core reads.
  explicit FakePeer(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

  // [0x00][L][code][payload] and [0xF9][L][code][channel][payload].
  static std::vector<uint8_t> ShortMessage(uint8_t code, std::span<const uint8_t> payload = {});
  static std::vector<uint8_t> ChannelMessage(uint8_t code, uint8_t channel, std::span<const uint8_t> payload = {});

  // Writes the bytes as they are: one frame, several, or part of one.
  void Send(std::span<const uint8_t> bytes);
  void SendShort(uint8_t code, std::span<const uint8_t> payload = {}) { Send(ShortMessage(code, payload)); }

  // The next whole frame the core sent. Throws TimeoutError when none is
  // complete in time, EndOfDataError when the core's side has ended.
  std::vector<uint8_t> NextFrame(std::chrono::milliseconds timeout = kDefaultWait);
  // True when the core's side ends before it sends another whole frame.
  bool WaitForEnd(std::chrono::milliseconds timeout = kDefaultWait);

  // Ends the connection from the peer's side: the core reads what was sent,
  // then the end of its stream.
  void End() { stream_->Close(); }

 private:
  // Reads more bytes into pending_; false at the end of the stream.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<Stream> stream_;
  // Bytes received; those from taken_ on are not yet taken as a frame. The
  // taken ones are dropped only before the next read, so that taking a frame
  // costs its own bytes, not a move of everything behind it.
  std::vector<uint8_t> pending_;
  std::size_t taken_ = 0;
};

}  // namespace korvi
