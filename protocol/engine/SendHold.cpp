#include "protocol/engine/SendHold.h"

#include <algorithm>

#include "foundation/core/KorviError.h"

namespace korvi {

SendHold::Pass SendHold::TakePass(std::stop_token stop) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // A thread inside a pass already counts as in flight, so the hold cannot be
  // complete yet; making it wait for the hold would wait for itself.
  const bool exempt = (held_ && holder_ == self) || std::find(passes_.begin(), passes_.end(), self) != passes_.end();
  if (!exempt && !changed_.wait(lock, stop, [&] { return !held_; })) throw OperationCanceledError();
  passes_.push_back(self);
  return Pass(this, self);
}

void SendHold::Hold() {
  std::unique_lock lock(mutex_);
  held_ = true;
  holder_ = std::this_thread::get_id();
  changed_.wait(lock, [&] { return passes_.empty(); });
}

void SendHold::Release() {
  {
    std::lock_guard lock(mutex_);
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
    if (found != passes_.end()) passes_.erase(found);
  }
  changed_.notify_all();
}

}  // namespace korvi
