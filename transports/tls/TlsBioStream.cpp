/*
 * Runs TLS without a socket of its own: OpenSSL works on two memory buffers, and the methods here
 * carry the bytes between them and the inner stream. Handshake, Read and Write make a session call
 * under ssl_mutex_, then SendPending empties outgoing_; when the session wants input, ReceiveMore
 * fills incoming_ and the call is tried again. Handshake comes first, because Write treats a
 * session that still wants input as failed. Locks are taken in the order read_mutex_,
 * write_mutex_, ssl_mutex_; reversing two of them can deadlock a reader against a writer.
 */
#include "transports/tls/TlsBioStream.h"

#include <openssl/err.h>

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "transports/tls/TlsSocketStream.h"

namespace korvi {
namespace {

// One read of the inner stream takes at most this much: a full TLS record.
constexpr std::size_t kInnerReadBytes = 16384 + 2048;
// The most plaintext a TLS record holds, so a slice fits in one record.
constexpr std::size_t kWriteSliceBytes = 16384;

}  // namespace

TlsBioStream::TlsBioStream(SslPtr session, std::shared_ptr<Stream> inner)
    : session_(std::move(session)), inner_(std::move(inner)), read_buffer_(kInnerReadBytes) {
  if (!inner_) throw InvalidArgumentError("no stream to run TLS over");
  incoming_ = BIO_new(BIO_s_mem());
  outgoing_ = BIO_new(BIO_s_mem());
  if (!incoming_ || !outgoing_) {
    // The session has not taken the buffers yet, so whichever one was created must be freed here;
    // BIO_free accepts null.
    BIO_free(incoming_);
    BIO_free(outgoing_);
    throw KorviError("the TLS buffers could not be created");
  }
  // An empty buffer means "wait for more", not the end of the stream.
  BIO_set_mem_eof_return(incoming_, -1);
  // From here the session frees both buffers; the two members are only borrowed pointers and must
  // not be freed.
  SSL_set_bio(session_.get(), incoming_, outgoing_);
}

// The bytes are copied out under ssl_mutex_ and written after it is released, so a slow inner
// stream does not block other session calls. The caller's write_mutex_ keeps a second batch from
// overtaking this one.
void TlsBioStream::SendPending(std::stop_token stop) {
  std::vector<uint8_t> pending;
  {
    std::lock_guard lock(ssl_mutex_);
    const int size = BIO_pending(outgoing_);
    if (size <= 0) return;
    pending.resize(static_cast<std::size_t>(size));
    BIO_read(outgoing_, pending.data(), size);
  }
  inner_->Write(pending, stop);
  inner_->Flush();
}

// Needs read_mutex_ held by the caller, since read_buffer_ is shared. ssl_mutex_ is taken only
// after the inner read returns, so writers can go on while this waits.
bool TlsBioStream::ReceiveMore(std::stop_token stop) {
  const std::size_t count = inner_->Read(read_buffer_, stop);
  if (count == 0) return false;
  std::lock_guard lock(ssl_mutex_);
  BIO_write(incoming_, read_buffer_.data(), static_cast<int>(count));
  return true;
}

void TlsBioStream::Handshake(std::stop_token stop) {
  std::lock_guard reader(read_mutex_);
  for (;;) {
    int result = 0;
    int error = 0;
    std::string failure;
    {
      std::lock_guard lock(ssl_mutex_);
      // SSL_get_error also looks at the thread's error queue; an old entry left there would make a
      // plain "want read" look like a failure.
      ERR_clear_error();
      result = SSL_do_handshake(session_.get());
      if (result != 1) {
        error = SSL_get_error(session_.get(), result);
        if (error != SSL_ERROR_WANT_READ) failure = TakeOpenSslError("the TLS handshake failed");
      }
    }
    {
      std::lock_guard writer(write_mutex_);
      try {
        SendPending(stop);
      } catch (...) {
        // The alert of a failed handshake is a courtesy; the failure itself counts.
        if (failure.empty()) throw;
      }
    }
    // Tested only after the send: the call that completes the handshake may have left a last
    // message in outgoing_ that the peer still waits for.
    if (result == 1) return;
    if (error != SSL_ERROR_WANT_READ) throw TlsHandshakeError(failure);
    if (!ReceiveMore(stop)) throw EndOfDataError("the stream ended during the TLS handshake");
  }
}

std::size_t TlsBioStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  std::lock_guard reader(read_mutex_);
  // SSL_read takes an int, so a larger buffer is cut to 1 GiB; a short read is a normal result.
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
  for (;;) {
    if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
    int result = 0;
    int error = 0;
    bool answer = false;
    std::string failure;
    {
      std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      result = SSL_read(session_.get(), buffer.data(), size);
      if (result <= 0) {
        error = SSL_get_error(session_.get(), result);
        if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) failure = TakeOpenSslError("the TLS stream failed");
      }
      answer = BIO_pending(outgoing_) > 0;
    }
    if (answer) {
      // The session answered something while reading (an alert): it goes out in order.
      std::lock_guard writer(write_mutex_);
      SendPending(stop);
    }
    if (result > 0) return static_cast<std::size_t>(result);
    switch (error) {
      case SSL_ERROR_WANT_READ:
        // One inner read may bring only part of a record, so the loop may come here several times
        // before SSL_read has plaintext to give.
        if (!ReceiveMore(stop)) return 0;
        break;
      case SSL_ERROR_ZERO_RETURN:
        return 0;
      default:
        throw IoError(failure.empty() ? std::string("the TLS stream failed") : failure);
    }
  }
}

void TlsBioStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  // Held for the whole of data, so the slices of two writers do not mix: 40000 bytes go out as
  // 16384, 16384 and 7232 with nothing in between.
  std::lock_guard writer(write_mutex_);
  while (!data.empty()) {
    if (closed_.load()) throw ObjectClosedError("the TLS stream is closed");
    const int size = static_cast<int>(std::min(data.size(), kWriteSliceBytes));
    int result = 0;
    std::string failure;
    {
      std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      result = SSL_write(session_.get(), data.data(), size);
      if (result <= 0) failure = TakeOpenSslError("the TLS stream failed");
    }
    if (result <= 0) throw IoError(failure);
    data = data.subspan(static_cast<std::size_t>(result));
    SendPending(stop);
  }
}

// Nothing is held back to flush: SendPending flushes the inner stream after each slice.
void TlsBioStream::Flush() {}

void TlsBioStream::Close() {
  if (closed_.exchange(true)) return;
  // A writer may be stuck in the inner stream while holding this lock; waiting for it would block
  // Close as well, so the alert is skipped instead.
  std::unique_lock writer(write_mutex_, std::try_to_lock);
  if (!writer.owns_lock()) return;
  try {
    {
      std::lock_guard lock(ssl_mutex_);
      // SSL_shutdown is an error before the handshake has finished. It only puts the alert into
      // outgoing_; SendPending below sends it, without a stop token.
      if (SSL_is_init_finished(session_.get())) SSL_shutdown(session_.get());
      ERR_clear_error();
    }
    SendPending({});
  } catch (const std::exception&) {
    // The inner stream may already be gone; the alert is not owed then.
  }
}

}  // namespace korvi
