#include "foundation/core/TimerQueue.h"

namespace korvi {

TimerQueue& TimerQueue::Shared() {
  // Never destroyed: a callback may still be due while the process ends.
  static TimerQueue* const shared = new TimerQueue();
  return *shared;
}

TimerQueue::TimerQueue() {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TimerQueue::~TimerQueue() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

TimerQueue::Id TimerQueue::Schedule(Clock::time_point due, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const Id id = next_++;
  const bool first = entries_.empty() || due < entries_.begin()->first.first;
  entries_.emplace(std::make_pair(due, id), std::move(callback));
  due_.emplace(id, due);
  // Only a new earliest entry changes how long the thread sleeps.
  if (first) wake_.notify_all();
  return id;
}

bool TimerQueue::Cancel(Id id, Wait wait) {
  if (id == kNone) return false;
  std::unique_lock lock(mutex_);
  if (const auto found = due_.find(id); found != due_.end()) {
    entries_.erase({found->second, id});
    due_.erase(found);
    return true;
  }
  if (wait == Wait::UntilDone && std::this_thread::get_id() != thread_.get_id())
    done_.wait(lock, [&] { return running_ != id; });
  return false;
}

void TimerQueue::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (entries_.empty()) {
      wake_.wait(lock, stop, [&] { return !entries_.empty(); });
      continue;
    }
    const auto first = entries_.begin();
    const Clock::time_point due = first->first.first;
    if (Clock::now() < due) {
      // Wakes for the due time, a new earlier entry or the end.
      wake_.wait_until(lock, stop, due, [&] { return entries_.empty() || entries_.begin()->first.first < due; });
      continue;
    }
    const Id id = first->first.second;
    std::function<void()> callback = std::move(first->second);
    entries_.erase(first);
    due_.erase(id);
    running_ = id;
    lock.unlock();
    try {
      callback();
    } catch (...) {
      // A callback reports its own failures; one that throws ends only itself.
    }
    // Whatever the callback held goes before a waiting Cancel returns.
    callback = nullptr;
    lock.lock();
    running_ = kNone;
    done_.notify_all();
  }
}

}  // namespace korvi
