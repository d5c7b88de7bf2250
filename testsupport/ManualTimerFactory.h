// Timers that tick only when a test says so. The factory remembers how each
// timer was asked to run and which one is live.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "remotecontrol/playback/PeriodicTimer.h"

namespace korvi::testing {

class ManualTimerFactory final : public ITimerFactory {
 public:
  std::unique_ptr<IPeriodicTimer> Start(TimeSpan firstDue, TimeSpan period, std::function<void()> tick) override;

  // Runs one tick of the live timer on the calling thread; false when no
  // timer is live.
  bool Fire();
  bool HasLiveTimer() const;
  int Started() const;
  TimeSpan LastFirstDue() const;
  TimeSpan LastPeriod() const;

 private:
  class Timer;
  struct Live {
    std::function<void()> tick;
    bool alive = true;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<Live> live_;  // guarded by mutex_
  int started_ = 0;
  TimeSpan firstDue_{};
  TimeSpan period_{};
};

}  // namespace korvi::testing
