// Records every raise of one korvi::Event for a test, and lets the test wait,
// with a time-out, until a number of raises has arrived.
//
// The recordings live in a state that the subscriber shares, so a raise still
// inside the subscriber when the test destroys the recorder (right after its
// wait returned) finishes on that state, never on a freed recorder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/core/Event.h"

namespace korvi {

template <class Args>
class EventRecorder {
 public:
  explicit EventRecorder(Event<Args>& event)
      : state_(std::make_shared<State>()), subscription_(event.Subscribe([state = state_](const Args& args) {
          std::lock_guard lock(state->mutex);
          state->raised.push_back(args);
          state->changed.notify_all();
        })) {}

  // True once `count` raises have arrived; false after the time-out.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->raised.size() >= count; });
  }

  std::vector<Args> Raised() const {
    std::lock_guard lock(state_->mutex);
    return state_->raised;
  }
  std::size_t Count() const {
    std::lock_guard lock(state_->mutex);
    return state_->raised.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Args> raised;
  };

  std::shared_ptr<State> state_;
  Subscription subscription_;  // last: unsubscribes before the recorder's share goes
};

}  // namespace korvi
