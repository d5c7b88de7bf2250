// The periodic timer that moves the playback position. Injected through a
// factory so that tests fire the ticks themselves.
#pragma once

#include <functional>
#include <memory>

#include "remotecontrol/playback/PlaybackTime.h"

namespace korvi {

// A running timer; destroying it stops it. Destroying never waits for a tick
// in progress (a tick may itself be what destroys its timer, and a tick may
// wait for locks that the destroying thread holds): the tick's target must
// stay valid on its own, and no new tick starts after destruction.
class IPeriodicTimer {
 public:
  virtual ~IPeriodicTimer() = default;
};

class ITimerFactory {
 public:
  virtual ~ITimerFactory() = default;
  // Calls `tick` first after `firstDue`, then every `period`. A tick that
  // would start while the previous one still runs is skipped, not queued.
  virtual std::unique_ptr<IPeriodicTimer> Start(TimeSpan firstDue, TimeSpan period, std::function<void()> tick) = 0;
};

// Each timer on a thread of its own, paced by the monotonic system clock.
class ThreadTimerFactory final : public ITimerFactory {
 public:
  std::unique_ptr<IPeriodicTimer> Start(TimeSpan firstDue, TimeSpan period, std::function<void()> tick) override;
};

}  // namespace korvi
