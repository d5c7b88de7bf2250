#include "protocol/streams/AsymmetricBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvi {
namespace asymmetric_barrier_detail {
std::atomic<bool> processBarrierReady{false};
}  // namespace asymmetric_barrier_detail

namespace {

int Membarrier(int command) { return static_cast<int>(syscall(SYS_membarrier, command, 0U, 0)); }

// Registers the process for the expedited barrier once. Until the
// registration has succeeded the light side keeps full barriers, and a light
// side that saw the ready flag as false when it stored has a full barrier of
// its own, so the switch loses no hand-shake.
bool RegisterOnce() {
  static const bool registered = [] {
    const int supported = Membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return registered;
}

}  // namespace

bool HeavyBarrier() {
  if (RegisterOnce()) {
    // Every light side that might run without a full barrier is already
    // looking at the ready flag as true; make them all pass one now.
    asymmetric_barrier_detail::processBarrierReady.store(true, std::memory_order_seq_cst);
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return false;
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

}  // namespace korvi
