/*
 * Lists the sends in flight as thread ids in passes_ and shuts other threads out while held_ is
 * set. TakePass waits for held_ to clear and Hold waits for passes_ to empty; Release, Close and
 * EndPass wake both through changed_. A wait that runs out ends in GiveUp, which reports and
 * throws.
 */
#include "protocol/packets/SendHold.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

void SendHold::SetLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

void SendHold::OnStuck(SendStuckHandler handler) {
  std::lock_guard lock(mutex_);
  on_stuck_ = std::move(handler);
}

SendHold::Pass SendHold::TakePass(std::stop_token stop) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // A thread inside a pass already counts as in flight, so the hold cannot be
  // complete yet; making it wait for the hold would wait for itself.
  const bool exempt = (held_ && holder_ == self) || std::find(passes_.begin(), passes_.end(), self) != passes_.end();
  if (!exempt) {
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (!changed_.wait_until(lock, stop, deadline, [&] { return !held_; })) {
      // The wait fails on a stop or at the deadline; if both apply, the stop wins and the stuck
      // handler is not told.
      if (stop.stop_requested()) throw OperationCanceledError();
      GiveUp(lock, "a send waited too long for the in-place upgrade to end");
    }
  }
  passes_.push_back(self);
  return Pass(this, self);
}

void SendHold::Hold() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  // Set before the wait, so that new senders queue up instead of refilling passes_. The caller
  // must not be inside a pass, as its own entry would keep the list from emptying.
  held_ = true;
  holder_ = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  if (!changed_.wait_until(lock, deadline, [&] { return passes_.empty() || closed_; })) {
    held_ = false;
    holder_ = std::thread::id();
    changed_.notify_all();
    GiveUp(lock, "the in-place upgrade waited too long for the sends in flight");
  }
}

void SendHold::GiveUp(std::unique_lock<std::mutex>& lock, const char* what) {
  const SendStuckHandler handler = on_stuck_;
  const auto limit = limit_;
  // Unlocked before the handler runs, since a handler that calls Close would otherwise deadlock on
  // mutex_.
  lock.unlock();
  const auto error =
      std::make_exception_ptr(TimeoutError(std::string(what) + " (" + std::to_string(limit.count()) + " ms)"));
  if (handler) handler(error);
  std::rethrow_exception(error);
}

void SendHold::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    holder_ = std::thread::id();
  }
  changed_.notify_all();
}

void SendHold::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    held_ = false;
    holder_ = std::thread::id();
  }
  changed_.notify_all();
}

bool SendHold::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void SendHold::EndPass(std::thread::id holder) {
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find(passes_.begin(), passes_.end(), holder);
    // Erases one entry only: a thread with a nested pass is listed twice and stays in flight until
    // both end.
    if (found != passes_.end()) passes_.erase(found);
  }
  changed_.notify_all();
}

}  // namespace korvi
