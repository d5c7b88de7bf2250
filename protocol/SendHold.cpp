/*
 * Counts passes in use and refuses new ones during a hold; one condition variable wakes both
 * waiting senders and Hold.
 */
#include "protocol/SendHold.h"

#include "foundation/KorviError.h"

namespace korvi {

SendHold::Pass SendHold::TakePass(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait(lock, stop, [&] { return !held_; })) throw OperationCanceledError();
  ++in_flight_;
  return Pass(this);
}

void SendHold::Hold() {
  std::unique_lock lock(mutex_);
  // Set before the wait, so no new pass can keep in_flight_ above zero.
  held_ = true;
  changed_.wait(lock, [&] { return in_flight_ == 0; });
}

void SendHold::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool SendHold::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void SendHold::EndPass() {
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }
  changed_.notify_all();
}

}  // namespace korvi
