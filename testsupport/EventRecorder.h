// Records every raise of one korvi::Event for a test, and lets the test wait,
// with a time-out, until a number of raises has arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "foundation/core/Event.h"

namespace korvi {

template <class Args>
class EventRecorder {
 public:
  explicit EventRecorder(Event<Args>& event)
      : subscription_(event.Subscribe([this](const Args& args) {
          {
            std::lock_guard lock(mutex_);
            raised_.push_back(args);
          }
          changed_.notify_all();
        })) {}

  // True once `count` raises have arrived; false after the time-out.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return raised_.size() >= count; });
  }

  std::vector<Args> Raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return raised_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Args> raised_;
  Subscription subscription_;  // last: unsubscribes before the list goes
};

}  // namespace korvi
