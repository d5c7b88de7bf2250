#include "testsupport/ManualWallClock.h"

#include <algorithm>

namespace korvi::testing {

bool ManualWallClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& wake,
                              TimeSpan timeout, std::stop_token stop, const std::function<bool()>& done) {
  if (done()) return true;
  if (timeout <= TimeSpan::zero()) return false;
  const int64_t deadline = now_.load() + timeout.count();
  Waiter self{lock.mutex(), &wake};
  // The registry lock is never taken with the waiter's lock held, and Advance
  // takes the waiter's lock under the registry lock: so no wake-up is lost
  // between the waiter's look at the time and its sleep.
  lock.unlock();
  {
    std::lock_guard registry(registryMutex_);
    waiters_.push_back(&self);
    ++waitsBegun_;
  }
  registryChanged_.notify_all();
  lock.lock();
  wake.wait(lock, stop, [&] { return done() || now_.load() >= deadline; });
  lock.unlock();
  {
    std::lock_guard registry(registryMutex_);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
  }
  registryChanged_.notify_all();
  lock.lock();
  return done();
}

void ManualWallClock::Advance(TimeSpan by) {
  now_.fetch_add(by.count());
  std::lock_guard registry(registryMutex_);
  for (Waiter* waiter : waiters_) {
    std::lock_guard lock(*waiter->mutex);
    waiter->wake->notify_all();
  }
}

bool ManualWallClock::WaitForWaiters(std::size_t count) {
  std::unique_lock registry(registryMutex_);
  return registryChanged_.wait_for(registry, std::chrono::seconds(10), [&] { return waiters_.size() >= count; });
}

std::size_t ManualWallClock::Waiters() const {
  std::lock_guard registry(registryMutex_);
  return waiters_.size();
}

std::size_t ManualWallClock::WaitsBegun() const {
  std::lock_guard registry(registryMutex_);
  return waitsBegun_;
}

}  // namespace korvi::testing
