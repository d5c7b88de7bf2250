// The closing rule every disposable object follows: Close() may be called any
// number of times from any thread, and only the first call does the work.
#pragma once

#include <atomic>

namespace korvi {

class CloseOnce {
 public:
  // True for exactly one caller, the first.
  bool Begin() noexcept { return !closed_.exchange(true, std::memory_order_acq_rel); }
  bool IsClosed() const noexcept { return closed_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> closed_{false};
};

}  // namespace korvi
