// SIGINT and SIGTERM as requests to end the program cleanly: they are blocked
// in every thread and taken by one watcher thread, which hands them to a
// callback. A thread inherits its creator's blocked signals, so the block must
// come before any thread exists: libraries start threads of their own while
// they are loaded, before main. The launcher `korvi` blocks them before the
// program is even loaded, the program blocks them again from its
// pre-initialization (BlockEndSignals), and the watcher takes whatever
// arrived in between as soon as it starts.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace korvi {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later). Safe to call before any constructor has run.
void BlockEndSignals() noexcept;

class EndSignals {
 public:
  // onSignal runs on the watcher thread with the signal's number. Blocks the
  // signals in the calling thread too, for programs that did not earlier.
  explicit EndSignals(std::function<void(int)> onSignal);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::jthread watcher_;
};

}  // namespace korvi
