// A write-only stream that keeps what is written to it, for tests of writers.
// Writes and flushes can be made to fail; writes can trickle in byte by byte
// (yielding between bytes) so that unguarded concurrent writers would visibly
// interleave; a journal shared by several streams records the order of their
// writes and flushes ("name write 3", "name flush").
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi {

class CaptureStream : public Stream {
 public:
  using Journal = std::vector<std::string>;

  explicit CaptureStream(std::string name = "stream", std::shared_ptr<Journal> journal = nullptr)
      : name_(std::move(name)), journal_(std::move(journal)) {}

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Flush() override;
  void Close() override;

  // The next `count` writes (or flushes) throw `error` and write nothing.
  void FailWrites(std::exception_ptr error, int32_t count = 1);
  void FailFlushes(std::exception_ptr error, int32_t count = 1);
  void SetTrickle(bool trickle);

  std::vector<uint8_t> Written() const;
  std::size_t WriteCalls() const;
  int32_t FlushCount() const;
  void ClearWritten();

 private:
  void Note(const std::string& entry);

  const std::string name_;
  const std::shared_ptr<Journal> journal_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> written_;
  std::size_t write_calls_ = 0;
  int32_t flushes_ = 0;
  std::exception_ptr write_error_;
  int32_t write_failures_ = 0;
  std::exception_ptr flush_error_;
  int32_t flush_failures_ = 0;
  bool trickle_ = false;
};

}  // namespace korvi
