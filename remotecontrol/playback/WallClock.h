// The wall clock that paces playback, and the timed waits measured on it. The
// clock is injected so that tests can move time by hand and see exactly which
// waits it ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "remotecontrol/playback/PlaybackTime.h"

namespace korvi {

class IWallClock {
 public:
  virtual ~IWallClock() = default;

  // The current time; only differences between two readings mean anything.
  virtual TimeSpan Now() const = 0;

  // Waits on `wake` (whose notifier holds `lock`'s mutex) until `done()` is
  // true, `timeout` of this clock's time has passed, or `stop` is requested.
  // `lock` is held on entry and on return; it may be let go in between.
  // Returns done().
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& wake, TimeSpan timeout,
                       std::stop_token stop, const std::function<bool()>& done) = 0;
};

// The monotonic system clock.
class SteadyWallClock final : public IWallClock {
 public:
  TimeSpan Now() const override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& wake, TimeSpan timeout,
               std::stop_token stop, const std::function<bool()>& done) override;
};

}  // namespace korvi
