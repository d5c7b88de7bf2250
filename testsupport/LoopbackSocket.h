// Plain TCP on 127.0.0.1 for tests: a listener on a port the system picks, a
// connect to it, and a Stream over a connected socket with a read time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/core/Stream.h"

namespace korvi::testing {

class SocketStream final : public Stream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override;
  // Waits in short polls so that `stop` and Close end a blocked read.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  // Shuts both directions down; the peer reads the end.
  void Close() override;
  int32_t ReadTimeout() const override;
  void SetReadTimeout(int32_t milliseconds) override;

 private:
  int fd_;
  mutable std::mutex mutex_;
  int32_t read_timeout_ = kInfiniteTimeout;
  bool closed_ = false;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1; port 0 lets the system pick one.
  explicit LoopbackListener(uint16_t port = 0);
  ~LoopbackListener();
  uint16_t Port() const { return port_; }
  // The next connection; TimeoutError when none comes in time.
  std::shared_ptr<SocketStream> Accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

std::shared_ptr<SocketStream> ConnectLoopback(uint16_t port);

}  // namespace korvi::testing
