/*
 * Runs TLS straight on a non-blocking socket. Each session call is made under ssl_mutex_; when
 * OpenSSL wants the socket readable or writable, the lock is released and WaitReady polls, so a
 * waiting reader does not hold up a writer. After the wait the same call is made again. Close sets
 * closed_ and signals wake_fd_, which brings waiting threads back to find the stream closed. The
 * socket itself is left to its SocketHandle.
 */
#include "transports/tls/TlsSocketStream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/core/KorviError.h"
#include "transports/tls/NoSignalSocketBio.h"

namespace korvi {
namespace {

// A wait on the socket looks at the caller's stop token this often.
constexpr int kStopPollMs = 50;
// The most one SSL_write is given, one TLS record's worth.
constexpr std::size_t kWriteSliceBytes = 16384;

// What one read or write call on the session left: its result and, when it
// did not move bytes, why; taken while the lock still keeps other calls from
// overwriting errno and the error queue.
struct SslAttempt {
  int result = 0;
  int error = 0;
  int savedErrno = 0;
  std::string failure;
};

// Makes one session call and collects its outcome under a single lock. ERR_clear_error comes first
// because SSL_get_error would take an old queue entry for a failure of this call.
template <class Call>
SslAttempt AttemptLocked(std::mutex& mutex, SSL* session, Call call) {
  SslAttempt attempt;
  std::lock_guard lock(mutex);
  ERR_clear_error();
  attempt.result = call(session);
  if (attempt.result <= 0) {
    attempt.error = SSL_get_error(session, attempt.result);
    attempt.savedErrno = errno;
    // Only SSL_ERROR_SSL leaves a reason in the queue worth keeping; the socket failures are
    // described from savedErrno.
    if (attempt.error == SSL_ERROR_SSL) attempt.failure = TakeOpenSslError("the TLS stream failed");
  }
  return attempt;
}

}  // namespace

TlsSocketStream::TlsSocketStream(SslPtr session, std::shared_ptr<SocketHandle> socket)
    : session_(std::move(session)), socket_(std::move(socket)) {
  // Non-blocking, so the write in Close cannot hang; close-on-exec, so a started program does not
  // inherit it.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw IoError("the stream's wake-up could not be created");
  if (!AttachNoSignalSocket(session_.get(), socket_->Fd())) throw IoError("the TLS session could not take the socket");
}

TlsSocketStream::~TlsSocketStream() {
  // Must come before wake_fd_ is closed, since Close writes to it.
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
}

// True when the socket has an event, false when timeoutMs has passed; closing and a stop are
// thrown. With kInfiniteTimeout it never returns false, which is why Handshake and Write ignore
// the result.
bool TlsSocketStream::WaitReady(short events, int32_t timeoutMs, std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
    if (stop.stop_requested()) throw OperationCanceledError();
    int wait = -1;
    if (timeoutMs != kInfiniteTimeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    // poll cannot see the stop token, so the wait is cut into pieces. A timeout of 120 ms with a
    // stoppable token polls for about 50, 50 and 20 ms, then returns false.
    if (stop.stop_possible()) wait = wait < 0 ? kStopPollMs : std::min(wait, kStopPollMs);
    pollfd entries[2] = {{socket_->Fd(), events, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(entries, 2, wait);
    if (ready < 0 && errno != EINTR) throw IoError(std::string("waiting on the socket failed: ") + std::strerror(errno));
    // An error or hang-up counts as ready too, and the next session call reports it. If only
    // wake_fd_ fired, the loop goes round and closed_ throws. The counter is never read back, so
    // it stays readable and wakes every waiter, including later ones.
    if (ready > 0 && entries[0].revents != 0) return true;
  }
}

void TlsSocketStream::Handshake(std::stop_token stop) {
  for (;;) {
    int result = 0;
    int error = 0;
    {
      std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      result = SSL_do_handshake(session_.get());
      if (result == 1) return;
      error = SSL_get_error(session_.get(), result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        const int savedErrno = errno;
        // With an empty error queue the cause lies in the socket: errno names it, and an errno of
        // 0 means the server ended the connection.
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
          throw IoError(savedErrno != 0 ? std::string("the socket failed during the TLS handshake: ") +
                                              std::strerror(savedErrno)
                                        : std::string("the server ended the connection during the TLS handshake"));
        }
        throw TlsHandshakeError(TakeOpenSslError("the TLS handshake failed"));
      }
    }
    // There is no time limit of its own here; a caller that wants one must request the stop or
    // shut the socket down.
    WaitReady(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, kInfiniteTimeout, stop);
  }
}

std::size_t TlsSocketStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  // The limit applies to each wait, not to the whole read: when bytes arrive that do not complete
  // a record, the next wait starts again with the full timeout.
  const int32_t timeout = read_timeout_.load();
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
  for (;;) {
    if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
    const SslAttempt attempt =
        AttemptLocked(ssl_mutex_, session_.get(), [&](SSL* ssl) { return SSL_read(ssl, buffer.data(), size); });
    if (attempt.result > 0) return static_cast<std::size_t>(attempt.result);
    switch (attempt.error) {
      case SSL_ERROR_WANT_READ:
        if (!WaitReady(POLLIN, timeout, stop)) throw TimeoutError("the read timed out");
        break;
      // A read can need to send first, for example to answer a protocol message, so it may have to
      // wait until the socket is writable.
      case SSL_ERROR_WANT_WRITE:
        if (!WaitReady(POLLOUT, timeout, stop)) throw TimeoutError("the read timed out");
        break;
      case SSL_ERROR_ZERO_RETURN:
        return 0;
      case SSL_ERROR_SYSCALL:
        // The peer closed the socket without the closing alert: the end of the stream.
        if (attempt.savedErrno == 0) return 0;
        // Closing on another thread can be what made the read fail; that is reported as a closed
        // stream and not as a socket error.
        if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
        throw IoError(std::string("reading the socket failed: ") + std::strerror(attempt.savedErrno));
      default:
        throw IoError(attempt.failure.empty() ? std::string("the TLS stream failed") : attempt.failure);
    }
  }
}

void TlsSocketStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  // After a "want" result OpenSSL expects the same write to be repeated. data and size change only
  // on success, and this lock keeps another writer from stepping in between. 20000 bytes go out as
  // 16384 and then 3616.
  std::lock_guard writer(write_mutex_);
  while (!data.empty()) {
    if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
    const int size = static_cast<int>(std::min(data.size(), kWriteSliceBytes));
    const SslAttempt attempt =
        AttemptLocked(ssl_mutex_, session_.get(), [&](SSL* ssl) { return SSL_write(ssl, data.data(), size); });
    if (attempt.result > 0) {
      data = data.subspan(static_cast<std::size_t>(attempt.result));
      continue;
    }
    switch (attempt.error) {
      case SSL_ERROR_WANT_WRITE:
        WaitReady(POLLOUT, kInfiniteTimeout, stop);
        break;
      case SSL_ERROR_WANT_READ:
        WaitReady(POLLIN, kInfiniteTimeout, stop);
        break;
      case SSL_ERROR_SYSCALL:
        if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
        throw IoError(std::string("writing the socket failed: ") + std::strerror(attempt.savedErrno));
      default:
        throw IoError(attempt.failure.empty() ? std::string("the TLS stream failed") : attempt.failure);
    }
  }
}

void TlsSocketStream::Close() {
  if (closed_.exchange(true)) return;
  {
    // The closing alert goes out only when no writer is in the middle of a record.
    std::unique_lock writer(write_mutex_, std::try_to_lock);
    // If a writer holds the lock, the alert is skipped and Close does not wait. Before the
    // handshake has finished there is no session to end, and SSL_shutdown would be an error.
    if (writer.owns_lock()) {
      std::lock_guard lock(ssl_mutex_);
      if (SSL_is_init_finished(session_.get())) SSL_shutdown(session_.get());
      ERR_clear_error();
    }
  }
  const uint64_t one = 1;
  // Comes after closed_ was set, so a thread woken by it is sure to see the stream closed.
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

}  // namespace korvi
