// A readable stream driven by the test: queued bytes come back in reads of at
// most the caller's buffer, a queued time-out makes one read throw
// TimeoutError, a queued failure makes one read throw it, and End() makes
// reads return 0 once everything queued is taken. With nothing queued a read
// blocks until something is, or until its stop token is triggered. Writes are
// kept for the test to inspect.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <variant>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi {

class ScriptedStream : public Stream {
 public:
  void Push(std::vector<uint8_t> bytes);
  void PushTimeout();
  void PushFailure(std::exception_ptr failure);
  void End();

  // Bytes queued and not yet read.
  std::size_t Waiting() const;
  std::size_t ReadCalls() const;
  std::vector<uint8_t> Written() const;
  bool Closed() const;

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Close() override;
  int32_t ReadTimeout() const override;
  void SetReadTimeout(int32_t milliseconds) override;

 private:
  struct TimeoutStep {};
  using Step = std::variant<std::vector<uint8_t>, TimeoutStep, std::exception_ptr>;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Step> steps_;
  std::vector<uint8_t> written_;
  std::size_t read_calls_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  int32_t read_timeout_ = kInfiniteTimeout;
};

}  // namespace korvi
