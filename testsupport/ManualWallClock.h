// A wall clock that moves only when a test advances it. Timed waits on it end
// when their condition holds, their stop is requested, or Advance carries the
// clock past their deadline; tests can wait (with a real time limit) until a
// given number of threads sit in such waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "remotecontrol/playback/WallClock.h"

namespace korvi::testing {

class ManualWallClock final : public IWallClock {
 public:
  explicit ManualWallClock(TimeSpan start = std::chrono::seconds(1000)) : now_(start.count()) {}

  TimeSpan Now() const override { return TimeSpan(now_.load()); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& wake, TimeSpan timeout,
               std::stop_token stop, const std::function<bool()>& done) override;

  // Moves the clock on and wakes every timed wait so that it looks again.
  void Advance(TimeSpan by);
  // True once `count` timed waits are in progress; false when that takes
  // more than 10 s of real time.
  bool WaitForWaiters(std::size_t count);
  std::size_t Waiters() const;
  // How many timed waits have begun since the clock was made.
  std::size_t WaitsBegun() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable_any* wake;
  };

  std::atomic<int64_t> now_;
  mutable std::mutex registryMutex_;
  std::condition_variable registryChanged_;
  std::vector<Waiter*> waiters_;  // guarded by registryMutex_
  std::size_t waitsBegun_ = 0;    // guarded by registryMutex_
};

}  // namespace korvi::testing
