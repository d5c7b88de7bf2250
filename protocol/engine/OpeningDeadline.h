// The host's opening announcements, up to the session's establishment, share
// the deadline the transport's connect counted against: a host that completes
// the TLS handshake or the WebSocket upgrade and then stays quiet (or
// announces itself a byte at a time, or leaves an in-place upgrade waiting)
// fails the connect when that deadline passes, as one that never answered.
//
// At the deadline the watch keeps its failure and ends its stop token. The
// receive loop reads, and the in-place upgrade's handshake waits, with that
// token, so the wait on the peer ends at once; the loop then reports the kept
// failure on its own thread.
//
// Threads: Start on the worker; Settle from any thread (the session's
// establishment on the worker, the close from anywhere); the timer runs on
// the process's timer queue and touches only the watch's shared state, so
// the owner never waits for it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "foundation/core/TimerQueue.h"

namespace korvi {

class OpeningDeadline {
 public:
  OpeningDeadline() = default;
  ~OpeningDeadline();
  OpeningDeadline(const OpeningDeadline&) = delete;
  OpeningDeadline& operator=(const OpeningDeadline&) = delete;

  // Watches until `end`; `failure` makes the failure then kept (only then, as
  // a failure may report itself when it is made). Once per watch.
  void Start(TimerQueue::Clock::time_point end, std::function<std::exception_ptr()> failure);
  // The session is established, or the connection closes: the watch does nothing more.
  void Settle();
  // Ends at the deadline, unless settled first.
  std::stop_token Token() const { return state_->stop.get_token(); }
  // The failure kept at the deadline, once; null when the deadline has not passed.
  std::exception_ptr TakeFailure();

 private:
  struct State {
    std::mutex mutex;
    bool settled = false;          // guarded by mutex
    std::exception_ptr failure;    // guarded by mutex
    std::stop_source stop;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex timer_mutex_;
  TimerQueue::Id timer_ = TimerQueue::kNone;  // guarded by timer_mutex_
};

}  // namespace korvi
