/*
 * Moves bytes over a connected socket, with poll doing the waiting. Read waits before it receives;
 * Write sends first and waits only when the socket takes no more. Both wait in WaitReady, where a
 * stop or a Close from another thread ends the wait and becomes an exception.
 */
#include "transports/websocket/TcpSocketStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

void TcpSocketStream::WaitReady(short events, int32_t timeoutMs, std::stop_token stop) {
  // A stop shuts the socket down, so the poll below wakes at once.
  std::stop_callback onStop(stop, [this] { socket_->Shutdown(); });
  for (;;) {
    if (closed_.load()) throw ObjectClosedError("the TCP stream is closed");
    if (stop.stop_requested()) throw OperationCanceledError();
    pollfd entry{socket_->Fd(), events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready > 0) {
      // A shutdown also makes poll report the socket as ready, so the flags must be read again to
      // tell it from real data.
      if (closed_.load()) throw ObjectClosedError("the TCP stream is closed");
      if (stop.stop_requested()) throw OperationCanceledError();
      return;
    }
    if (ready == 0) throw TimeoutError("the read timed out");
    if (errno != EINTR) throw IoError(std::string("waiting on the socket failed: ") + std::strerror(errno));
  }
}

std::size_t TcpSocketStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  for (;;) {
    WaitReady(POLLIN, read_timeout_.load(), stop);
    const ssize_t got = recv(socket_->Fd(), buffer.data(), buffer.size(), 0);
    // Zero is the peer's orderly end of the stream, not an error.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    throw IoError(std::string("reading the socket failed: ") + std::strerror(errno));
  }
}

void TcpSocketStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a broken connection into an error code instead of a SIGPIPE.
    const ssize_t sent = send(socket_->Fd(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent >= 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitReady(POLLOUT, kInfiniteTimeout, stop);
      continue;
    }
    if (errno == EINTR) continue;
    if (closed_.load()) throw ObjectClosedError("the TCP stream is closed");
    throw IoError(std::string("writing the socket failed: ") + std::strerror(errno));
  }
}

void TcpSocketStream::Close() {
  // The flag is set before the shutdown, so a thread woken by it already sees the stream as
  // closed.
  if (closed_.exchange(true)) return;
  socket_->Shutdown();
}

}  // namespace korvi
