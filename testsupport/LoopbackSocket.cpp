/*
 * Gives tests real TCP connections on 127.0.0.1. LoopbackListener and ConnectLoopback each produce
 * one end and hand it out as a SocketStream, which owns the descriptor. Reads poll in slices and
 * look at the stop token, the closed flag and the time-out between them, while writes block. The
 * mutex covers only the flag and the time-out and is not held during poll, recv or send, so
 * another thread can call Close meanwhile.
 */
#include "testsupport/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi::testing {
namespace {

constexpr int kPollSliceMs = 50;

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void Fail(const char* what) { throw IoError(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

SocketStream::~SocketStream() { ::close(fd_); }

// Returns 0 for an empty buffer, at the peer's end, after Close and on a reset connection;
// otherwise it returns what one recv delivers, which may be less than the buffer holds.
std::size_t SocketStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (stop.stop_requested()) throw OperationCanceledError();
    {
      std::lock_guard lock(mutex_);
      if (closed_) return 0;
    }
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, kPollSliceMs);
    // An interrupted poll counts as an empty slice and goes on to the time-out check.
    if (ready < 0 && errno != EINTR) Fail("poll");
    if (ready > 0) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return 0;
        Fail("recv");
      }
      return static_cast<std::size_t>(n);
    }
    const int32_t timeout = ReadTimeout();
    // Checked only after a slice without data, so bytes that are there win over the time-out. With
    // 120 ms and slices of 50 ms, the read gives up after the third slice, at about 150 ms.
    if (timeout != kInfiniteTimeout &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout)) {
      throw TimeoutError("no bytes within the read time-out");
    }
  }
}

void SocketStream::Write(std::span<const uint8_t> data, std::stop_token) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      {
        std::lock_guard lock(mutex_);
        // A send that fails after Close is reported as a closed object, not as a socket error.
        if (closed_) throw ObjectClosedError("socket closed");
      }
      Fail("send");
    }
    // send may accept only part of the data; the loop goes on with the rest.
    data = data.subspan(static_cast<std::size_t>(n));
  }
}

// Only shuts the socket down. The descriptor stays open until the destructor, so a Read or Write
// still running in another thread cannot hit a number the system has reused for a new socket.
void SocketStream::Close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

int32_t SocketStream::ReadTimeout() const {
  std::lock_guard lock(mutex_);
  return read_timeout_;
}

void SocketStream::SetReadTimeout(int32_t milliseconds) {
  std::lock_guard lock(mutex_);
  read_timeout_ = milliseconds;
}

LoopbackListener::LoopbackListener(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  // A chosen port may still hold connections of an earlier run in TIME_WAIT.
  const int one = 1;
  if (port != 0) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = LoopbackAddress(port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    Fail("bind");
  }
  if (::listen(fd_, 4) != 0) Fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

std::shared_ptr<SocketStream> LoopbackListener::Accept(std::chrono::milliseconds timeout) {
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  // A failed poll is reported as a time-out too.
  if (ready <= 0) throw TimeoutError("no connection to the test host in time");
  const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) Fail("accept");
  // Without TCP_NODELAY, small writes could be held back until earlier bytes are acknowledged,
  // which slows exchanges of short messages.
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_shared<SocketStream>(client);
}

std::shared_ptr<SocketStream> ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in address = LoopbackAddress(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    Fail("connect");
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_shared<SocketStream>(fd);
}

}  // namespace korvi::testing
