// The byte-stream interface that pipes, sockets, TLS and WebSocket streams
// implement, and that the connection engine reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

namespace korvi {

// A read time-out of this value waits without end.
constexpr int32_t kInfiniteTimeout = -1;

class Stream {
 public:
  virtual ~Stream() = default;

  // Reads at least one and at most buffer.size() bytes, blocking until some are
  // there; returns 0 only at the end of the stream. Throws TimeoutError when
  // the read time-out passes, OperationCanceledError when `stop` is requested,
  // and a KorviError for any other failure.
  virtual std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) = 0;

  // Writes all of data, or throws.
  virtual void Write(std::span<const uint8_t> data, std::stop_token stop = {}) = 0;

  // Pushes buffered bytes on towards the peer.
  virtual void Flush() {}

  // Ends the stream; idempotent. Blocked reads and writes return or fail.
  virtual void Close() = 0;

  // Read time-out in milliseconds, kInfiniteTimeout for none.
  virtual int32_t ReadTimeout() const { return kInfiniteTimeout; }
  virtual void SetReadTimeout(int32_t /*milliseconds*/) {}
};

}  // namespace korvi
