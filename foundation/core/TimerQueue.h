// Short callbacks run at their due times on one thread shared by the whole
// process: a deadline or a watch costs an entry in a queue, not a thread of
// its own that must be started and joined on the path it guards.
//
// Threads: Schedule and Cancel from any thread. The callbacks run one at a
// time on the queue's thread, without the queue's lock, so a callback may
// schedule and cancel (itself included); a callback must be short and must
// never wait for something that waits on the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace korvi {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = uint64_t;
  // No entry has this id.
  static constexpr Id kNone = 0;

  // The process's queue; its thread starts with the first use and lives as
  // long as the process.
  static TimerQueue& Shared();

  TimerQueue();
  // Waits for a running callback; entries not yet due are dropped.
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs `callback` once at `due` (at once when it has passed).
  Id Schedule(Clock::time_point due, std::function<void()> callback);

  // Removes the entry so that its callback never starts. When the callback is
  // already running, Wait::UntilDone waits until it has returned (except on
  // the callback's own thread), so that what it uses may then go; NoWait
  // returns at once. True when the entry was removed before it started.
  enum class Wait { UntilDone, NoWait };
  bool Cancel(Id id, Wait wait = Wait::UntilDone);

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Entries by due time (and id, for equal times); guarded by mutex_.
  std::map<std::pair<Clock::time_point, Id>, std::function<void()>> entries_;
  // Each entry's due time by id; guarded by mutex_.
  std::map<Id, Clock::time_point> due_;
  Id next_ = 1;          // guarded by mutex_
  Id running_ = kNone;   // the entry whose callback runs; guarded by mutex_
  std::condition_variable done_;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace korvi
