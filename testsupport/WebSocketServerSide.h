// The server's side of a WebSocket connection for the test host: it answers
// the client's upgrade request (read with the client's own head reader) and
// then carries a byte stream in binary frames. The client's frames must be
// masked; the server's are not. Pings are answered, a close is answered once
// and ends the stream.
//
// Threads: one reader and one writer may work at once; writes are serialised
// by write_mutex_, which the reader takes too for its pong and close answers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi::testing {

struct WebSocketServerLimits {
  // The largest client frame the test host takes: far above what a client
  // sends (16370 bytes), small enough that a bad length cannot exhaust memory.
  static constexpr uint64_t kMaxClientFrame = 1 << 20;
  // The largest frame the host writes at once.
  static constexpr std::size_t kMaxServerFrame = 16384;
};

class WebSocketServerSide final : public Stream {
 public:
  explicit WebSocketServerSide(std::shared_ptr<Stream> inner);

  // Reads the upgrade request and answers 101 with the accept key; throws
  // KorviError when the request is not a WebSocket upgrade (after a 400 answer).
  void Accept(std::stop_token stop = {});

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  // Sends our close frame once and closes the inner stream.
  void Close() override;
  int32_t ReadTimeout() const override { return inner_->ReadTimeout(); }
  void SetReadTimeout(int32_t milliseconds) override { inner_->SetReadTimeout(milliseconds); }

  // The resource the client asked for.
  const std::string& Target() const { return target_; }
  bool CloseReceived() const { return close_received_.load(); }

 private:
  // Reads frame headers until a data frame with payload begins; false at the end.
  bool NextDataFrame(std::stop_token stop);
  void ReadExact(std::span<uint8_t> into, std::stop_token stop);
  void SendFrame(uint8_t opcode, std::span<const uint8_t> payload, std::stop_token stop);

  std::shared_ptr<Stream> inner_;
  std::string target_;
  std::mutex write_mutex_;
  std::atomic<bool> close_sent_{false};
  std::atomic<bool> close_received_{false};
  // Reader-side state: what is left of the current data frame and its mask.
  uint64_t remaining_ = 0;
  std::array<uint8_t, 4> mask_{};
  uint64_t mask_offset_ = 0;
};

}  // namespace korvi::testing
