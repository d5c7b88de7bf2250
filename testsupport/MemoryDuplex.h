// An in-memory connection for tests: two connected korvi::Stream ends (what one
// end writes the other reads), and an ITransport over one end.
//
// Close on either end ends both directions: each end reads what was left for
// it, then 0; the closing end's writes throw ObjectClosedError and the other
// end's writes throw IoError, as a broken connection would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/core/Stream.h"
#include "protocol/transport/Transport.h"

namespace korvi {

class MemoryStreamEnd : public Stream {
 public:
  struct Pipe;  // one direction's bytes, shared by the two ends

  MemoryStreamEnd(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out);

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Flush() override;
  void Close() override;
  int32_t ReadTimeout() const override;
  void SetReadTimeout(int32_t milliseconds) override;

  // Every later Write throws the given exception once more, `count` times
  // (nothing is written by a failing call).
  void FailWrites(std::exception_ptr error, int32_t count = 1);
  int32_t FlushCount() const;
  uint64_t BytesWritten() const;

 private:
  std::shared_ptr<Pipe> in_;
  std::shared_ptr<Pipe> out_;
  mutable std::mutex mutex_;
  int32_t read_timeout_ = kInfiniteTimeout;
  std::exception_ptr write_error_;
  int32_t write_failures_ = 0;
  int32_t flushes_ = 0;
  uint64_t written_ = 0;
  bool closed_ = false;
};

struct MemoryDuplex {
  std::shared_ptr<MemoryStreamEnd> local;
  std::shared_ptr<MemoryStreamEnd> remote;
};

// Two connected ends.
MemoryDuplex MakeMemoryDuplex();

// A transport whose stream is one end of an in-memory duplex; the test plays
// the peer on the other end.
class MemoryTransport : public ITransport {
 public:
  explicit MemoryTransport(std::shared_ptr<Stream> stream, TransportKind kind = TransportKind::WebSocket)
      : stream_(std::move(stream)), kind_(kind) {}

  // Connect reports these status values through its progress callback, then
  // throws `connectError` when one is set.
  void SetConnectBehaviour(std::vector<int32_t> progress, std::exception_ptr connectError = nullptr);

  TransportConnectResult Connect(TransportKind kind, const std::string& host, int32_t port,
                                 const std::any& relaySettings, const std::function<void(int32_t)>& progress,
                                 std::stop_token stop) override;
  std::shared_ptr<Stream> GetStream() override;
  void Disconnect(uint8_t reason) override;
  TransportKind Kind() const override { return kind_; }
  bool FlushAfterWrite() const override;
  void SetFlushAfterWrite(bool value) override;
  void SetPaused(bool paused) override;
  bool CertificateTrusted() const override { return certificate_trusted_.load(); }
  void SetCertificateTrusted(bool value) override { certificate_trusted_.store(value); }

  int32_t ConnectCount() const;
  // Reasons given to Disconnect, in order; the pause flag's history.
  std::vector<uint8_t> DisconnectReasons() const;
  std::vector<bool> PauseHistory() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Stream> stream_;
  TransportKind kind_;
  std::vector<int32_t> progress_;
  std::exception_ptr connect_error_;
  int32_t connects_ = 0;
  bool flush_after_write_ = false;
  std::atomic<bool> certificate_trusted_{false};
  std::vector<uint8_t> disconnects_;
  std::vector<bool> pauses_;
};

}  // namespace korvi
