/*
 * Lets one thread end another's timed wait: Set raises a flag under the mutex, and it stays raised
 * for later waits.
 */
#include "testsupport/ManualStopSignal.h"

namespace korvi {

void ManualStopSignal::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

bool ManualStopSignal::WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, stop, timeout, [this] { return set_; }) || stop.stop_requested();
}

}  // namespace korvi
