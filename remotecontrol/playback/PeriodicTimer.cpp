#include "remotecontrol/playback/PeriodicTimer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvi {

namespace {

class ThreadPeriodicTimer final : public IPeriodicTimer {
 public:
  ThreadPeriodicTimer(TimeSpan firstDue, TimeSpan period, std::function<void()> tick)
      : thread_([firstDue, period, tick = std::move(tick)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          auto due = std::chrono::steady_clock::now() + firstDue;
          while (!wake.wait_until(lock, stop, due, [] { return false; }) && !stop.stop_requested()) {
            lock.unlock();
            tick();
            lock.lock();
            // Ticks never queue up: a late tick moves the next one on.
            due += period;
            const auto now = std::chrono::steady_clock::now();
            if (due <= now) due = now + period;
          }
        }) {}

  ~ThreadPeriodicTimer() override {
    // The thread owns everything it uses; it ends on its own once it sees
    // the stop, without anyone waiting for it.
    thread_.request_stop();
    thread_.detach();
  }

 private:
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<IPeriodicTimer> ThreadTimerFactory::Start(TimeSpan firstDue, TimeSpan period,
                                                          std::function<void()> tick) {
  return std::make_unique<ThreadPeriodicTimer>(firstDue, period, std::move(tick));
}

}  // namespace korvi
