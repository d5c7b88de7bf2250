/*
 * Lets a timer callback and Settle compete for one settled flag: whichever takes the state's mutex
 * first decides whether a failure is kept and the stop token ends.
 */
#include "protocol/engine/OpeningDeadline.h"

#include <utility>

namespace korvi {

OpeningDeadline::~OpeningDeadline() { Settle(); }

void OpeningDeadline::Start(TimerQueue::Clock::time_point end, std::function<std::exception_ptr()> failure) {
  // The callback owns a share of the state and never touches the watch itself, so it may still run
  // after the watch is destroyed.
  const TimerQueue::Id timer =
      TimerQueue::Shared().Schedule(end, [state = state_, failure = std::move(failure)] {
        {
          std::lock_guard lock(state->mutex);
          if (state->settled) return;
          state->settled = true;
          state->failure = failure();
        }
        // Outside the lock, because request_stop runs the registered stop callbacks on this
        // thread. The failure is already stored, so a reader woken by the stop finds it through
        // TakeFailure.
        state->stop.request_stop();
      });
  TimerQueue::Id previous = TimerQueue::kNone;
  {
    std::lock_guard lock(timer_mutex_);
    previous = std::exchange(timer_, timer);
  }
  TimerQueue::Shared().Cancel(previous, TimerQueue::Wait::NoWait);
}

void OpeningDeadline::Settle() {
  {
    std::lock_guard lock(state_->mutex);
    state_->settled = true;
  }
  TimerQueue::Id timer = TimerQueue::kNone;
  {
    std::lock_guard lock(timer_mutex_);
    timer = std::exchange(timer_, TimerQueue::kNone);
  }
  // Not waiting: a callback just running finds the watch settled, and it
  // holds the state it uses itself.
  TimerQueue::Shared().Cancel(timer, TimerQueue::Wait::NoWait);
}

std::exception_ptr OpeningDeadline::TakeFailure() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->failure, nullptr);
}

}  // namespace korvi
