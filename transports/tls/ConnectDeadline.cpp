/*
 * Joins the caller's stop and a timer into one stop source, with a flag set only by the timer.
 */
#include "transports/tls/ConnectDeadline.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "transports/tls/ConnectLimits.h"

namespace korvi {

ConnectDeadline::ConnectDeadline(std::chrono::milliseconds limit, std::stop_token caller)
    : limit_(limit), end_(std::chrono::steady_clock::now() + limit) {
  // If the caller has already stopped, this runs at once, and the timer then leaves `expired_`
  // false.
  on_caller_stop_.emplace(caller, std::function<void()>([this] { source_.request_stop(); }));
  timer_ = TimerQueue::Shared().Schedule(end_, [this] {
    if (source_.stop_requested()) return;
    // Set before the stop, so whoever the token wakes already sees the reason.
    expired_.store(true);
    source_.request_stop();
  });
}

// Both callbacks use `this` and must be gone before the members are.
ConnectDeadline::~ConnectDeadline() {
  TimerQueue::Shared().Cancel(timer_);
  on_caller_stop_.reset();
}

std::chrono::milliseconds ConnectDeadline::Remaining() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  // The cast truncates: 0.4 ms left, or a passed deadline, gives 1.
  return std::max(left, std::chrono::milliseconds(1));
}

ClientException ConnectDeadline::TimeoutFailure(const std::string& host) const {
  return ClientException(fmt::format(connect_text::kHostDidNotAnswer, host, limit_.count()), kConnectTimeoutCode,
                         true);
}

ClientException ConnectDeadline::NameTimeoutFailure(const std::string& name) const {
  return ClientException(fmt::format(connect_text::kNameNotResolved, name, limit_.count()), kConnectTimeoutCode, true);
}

}  // namespace korvi
