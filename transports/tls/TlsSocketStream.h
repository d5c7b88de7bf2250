// A TLS session over a connected non-blocking socket, as a korvi::Stream.
//
// Threads: one reader and any number of writers may use the stream at once.
// ssl_mutex_ guards every call on the session and is never held while waiting
// on the socket; write_mutex_ keeps one writer's bytes together. Close may
// come from any thread and wakes every wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/core/KorviError.h"
#include "foundation/core/Stream.h"
#include "transports/tls/OpenSslHandles.h"
#include "transports/tls/TcpConnector.h"

namespace korvi {

class TlsSocketStream : public Stream {
 public:
  TlsSocketStream(SslPtr session, std::shared_ptr<SocketHandle> socket);
  ~TlsSocketStream() override;
  TlsSocketStream(const TlsSocketStream&) = delete;
  TlsSocketStream& operator=(const TlsSocketStream&) = delete;

  // The client handshake. TlsHandshakeError when the TLS layer fails it
  // (a rejected certificate among them), IoError when the socket does.
  void Handshake(std::stop_token stop);

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  // Sends the closing alert when it can without waiting; the socket stays open.
  void Close() override;
  int32_t ReadTimeout() const override { return read_timeout_.load(); }
  void SetReadTimeout(int32_t milliseconds) override { read_timeout_.store(milliseconds); }

 private:
  // Waits until the socket is ready for `events`, the deadline passes (false)
  // or the stream closes (ObjectClosedError).
  bool WaitReady(short events, int32_t timeoutMs, std::stop_token stop);

  SslPtr session_;
  std::shared_ptr<SocketHandle> socket_;
  int wake_fd_ = -1;  // an eventfd that Close makes readable
  std::mutex ssl_mutex_;
  std::mutex write_mutex_;
  std::atomic<bool> closed_{false};
  std::atomic<int32_t> read_timeout_{kInfiniteTimeout};
};

// A handshake the TLS layer refused or could not complete.
class TlsHandshakeError : public IoError {
 public:
  using IoError::IoError;
};

}  // namespace korvi
