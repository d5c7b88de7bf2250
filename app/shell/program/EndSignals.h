// SIGINT and SIGTERM as requests to end the program cleanly: they are blocked
// in every thread and taken by one watcher thread, which hands them to a
// callback. Construct it before any other thread starts, so that every thread
// inherits the blocked signals.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace korvi {

class EndSignals {
 public:
  // onSignal runs on the watcher thread with the signal's number.
  explicit EndSignals(std::function<void(int)> onSignal);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::jthread watcher_;
};

}  // namespace korvi
