// A TLS session over another korvi::Stream, through OpenSSL memory buffers:
// the session's records are written to the inner stream and read from it.
// The role (client or server) is the session's own. Closing this stream
// leaves the inner stream open.
//
// Threads: one reader and any number of writers at once. ssl_mutex_ guards
// every call on the session; write_mutex_ is held from taking the session's
// output to handing it to the inner stream, so records reach it in order.
// Neither is held while the inner stream is read.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/core/Stream.h"
#include "transports/tls/OpenSslHandles.h"

namespace korvi {

class TlsBioStream : public Stream {
 public:
  TlsBioStream(SslPtr session, std::shared_ptr<Stream> inner);
  TlsBioStream(const TlsBioStream&) = delete;
  TlsBioStream& operator=(const TlsBioStream&) = delete;

  // Runs the session's handshake. TlsHandshakeError when the TLS layer fails
  // it, the inner stream's own failure (EndOfDataError when it ends) otherwise.
  void Handshake(std::stop_token stop = {});

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Flush() override;
  // Sends the closing alert when no writer is busy; the inner stream stays open.
  void Close() override;
  int32_t ReadTimeout() const override { return inner_->ReadTimeout(); }
  void SetReadTimeout(int32_t milliseconds) override { inner_->SetReadTimeout(milliseconds); }
  bool IsClosed() const { return closed_.load(); }

 private:
  // Moves what the session has produced to the inner stream (write_mutex_ held).
  void SendPending(std::stop_token stop);
  // Reads once from the inner stream into the session; false at its end.
  bool ReceiveMore(std::stop_token stop);

  SslPtr session_;
  BIO* incoming_ = nullptr;  // owned by the session
  BIO* outgoing_ = nullptr;  // owned by the session
  std::shared_ptr<Stream> inner_;
  std::mutex ssl_mutex_;
  std::mutex write_mutex_;
  std::mutex read_mutex_;
  std::vector<uint8_t> read_buffer_;
  std::atomic<bool> closed_{false};
};

}  // namespace korvi
