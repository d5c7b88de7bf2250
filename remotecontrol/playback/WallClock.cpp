/*
 * Reads the steady clock in TimeSpan ticks and runs stoppable timed waits against it.
 */
#include "remotecontrol/playback/WallClock.h"

namespace korvi {

TimeSpan SteadyWallClock::Now() const {
  return std::chrono::duration_cast<TimeSpan>(std::chrono::steady_clock::now().time_since_epoch());
}

bool SteadyWallClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& wake, TimeSpan timeout,
                              std::stop_token stop, const std::function<bool()>& done) {
  // With no time left this does not block: the predicate is evaluated once and decides the result.
  if (timeout <= TimeSpan::zero()) return done();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return wake.wait_until(lock, stop, deadline, done);
}

}  // namespace korvi
