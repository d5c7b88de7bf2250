// A plain TCP connection as a byte stream, for the WebSocket transport of kind
// 1 and for the leg to an HTTP relay before its tunnel carries TLS.
//
// A stop request or Close shuts the socket down, which wakes a blocked read or
// write; the socket itself is closed when its last owner lets go.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/core/Stream.h"
#include "transports/tls/TcpConnector.h"

namespace korvi {

class TcpSocketStream : public Stream {
 public:
  explicit TcpSocketStream(std::shared_ptr<SocketHandle> socket) : socket_(std::move(socket)) {}

  // IoError when the socket fails, TimeoutError after the read time-out,
  // OperationCanceledError on a stop, ObjectClosedError after Close.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Close() override;
  int32_t ReadTimeout() const override { return read_timeout_.load(); }
  void SetReadTimeout(int32_t milliseconds) override { read_timeout_.store(milliseconds); }
  const std::shared_ptr<SocketHandle>& Socket() const { return socket_; }

 private:
  void WaitReady(short events, int32_t timeoutMs, std::stop_token stop);

  const std::shared_ptr<SocketHandle> socket_;
  std::atomic<bool> closed_{false};
  std::atomic<int32_t> read_timeout_{kInfiniteTimeout};
};

}  // namespace korvi
