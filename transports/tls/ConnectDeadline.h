// The one deadline of a connect: a stop token that ends when the caller
// stops or when the time allowed from the connect's start has passed, and
// which tells afterwards which of the two it was. A step that waits on the
// peer ends at once either way because the caller shuts its socket down on
// that token.
//
// Threads: made and read on the connecting thread; the process's timer queue
// requests the stop at the deadline, and the object's end takes its entry
// out of the queue (waiting for it, when it is just running).
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/TimerQueue.h"

namespace korvi {

class ConnectDeadline {
 public:
  ConnectDeadline(std::chrono::milliseconds limit, std::stop_token caller);
  ~ConnectDeadline();
  ConnectDeadline(const ConnectDeadline&) = delete;
  ConnectDeadline& operator=(const ConnectDeadline&) = delete;

  // Ends at the caller's stop or at the deadline.
  std::stop_token Token() const { return source_.get_token(); }
  // The deadline has passed (and not the caller's stop first).
  bool Expired() const { return expired_.load(); }
  // The time left, never below 1 ms, so a step given it still reports its own end.
  std::chrono::milliseconds Remaining() const;
  std::chrono::milliseconds Limit() const { return limit_; }
  // When the deadline passes; the steps after the transport's own (the host's
  // opening announcements) share it.
  std::chrono::steady_clock::time_point End() const { return end_; }

  // The failure of a connect that ran out of time waiting for `host`.
  ClientException TimeoutFailure(const std::string& host) const;
  // The failure of a connect that ran out of time resolving `name`.
  ClientException NameTimeoutFailure(const std::string& name) const;

 private:
  const std::chrono::milliseconds limit_;
  const std::chrono::steady_clock::time_point end_;
  std::stop_source source_;
  std::atomic<bool> expired_{false};
  std::optional<std::stop_callback<std::function<void()>>> on_caller_stop_;
  TimerQueue::Id timer_ = TimerQueue::kNone;
};

}  // namespace korvi
