/*
 * Replaces real timers with one slot holding the newest timer's tick, which Fire runs on the
 * caller's thread. The Timer handed out shares the slot's record and refers back to the factory,
 * so it must not outlive it.
 */
#include "testsupport/ManualTimerFactory.h"

namespace korvi::testing {

class ManualTimerFactory::Timer final : public IPeriodicTimer {
 public:
  Timer(ManualTimerFactory& factory, std::shared_ptr<Live> live) : factory_(factory), live_(std::move(live)) {}
  ~Timer() override {
    std::lock_guard lock(factory_.mutex_);
    live_->alive = false;
    // A later Start may have put its own record in the slot; destroying the older timer must leave
    // that one live.
    if (factory_.live_ == live_) factory_.live_.reset();
  }

 private:
  ManualTimerFactory& factory_;
  std::shared_ptr<Live> live_;
};

std::unique_ptr<IPeriodicTimer> ManualTimerFactory::Start(TimeSpan firstDue, TimeSpan period,
                                                          std::function<void()> tick) {
  auto live = std::make_shared<Live>();
  live->tick = std::move(tick);
  std::lock_guard lock(mutex_);
  live_ = live;
  ++started_;
  firstDue_ = firstDue;
  period_ = period;
  return std::make_unique<Timer>(*this, std::move(live));
}

bool ManualTimerFactory::Fire() {
  std::shared_ptr<Live> live;
  {
    std::lock_guard lock(mutex_);
    live = live_;
  }
  if (!live) return false;
  // Called without the lock, so the tick may start or destroy timers. The local shared pointer
  // keeps the running function alive if it destroys its own timer.
  live->tick();
  return true;
}

bool ManualTimerFactory::HasLiveTimer() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(live_);
}

int ManualTimerFactory::Started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

TimeSpan ManualTimerFactory::LastFirstDue() const {
  std::lock_guard lock(mutex_);
  return firstDue_;
}

TimeSpan ManualTimerFactory::LastPeriod() const {
  std::lock_guard lock(mutex_);
  return period_;
}

}  // namespace korvi::testing
