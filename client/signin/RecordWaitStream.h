// The peer's incoming sign-in bytes with a bounded wait per record: from the
// moment the reader starts on a record, the whole record must arrive within
// the wait, so a host that goes quiet mid-sign-in (or sends a byte now and
// then) cannot hold the connect. Past the wait a read fails with TimeoutError.
//
// Threads: read only by the negotiator's read task, which also starts each
// record's clock.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "foundation/core/Stream.h"

namespace korvi::signin {

class RecordWaitStream : public Stream {
 public:
  RecordWaitStream(std::shared_ptr<Stream> inner, std::chrono::milliseconds wait);

  // The clock of the next record starts now.
  void StartRecord();

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Close() override { inner_->Close(); }

 private:
  const std::shared_ptr<Stream> inner_;
  const std::chrono::milliseconds wait_;
  std::atomic<std::chrono::steady_clock::rep> record_end_;
};

}  // namespace korvi::signin
