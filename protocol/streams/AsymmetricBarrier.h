// A pair of memory barriers for a store-then-look hand-shake between a busy
// side and a rarely sleeping side: the busy side stores, calls LightBarrier and
// looks at the other side's flag; the sleeping side sets its flag, calls
// HeavyBarrier and looks at the busy side's data. At least one of the two then
// sees the other's store. The light barrier costs only a compiler barrier when
// the kernel can make every other thread of the process pass a full barrier on
// request (membarrier); otherwise both are full barriers.
//
// Thread use: any thread.
#pragma once

#include <atomic>

namespace korvi {

namespace asymmetric_barrier_detail {
// Set once, before the first HeavyBarrier returns, when the kernel's
// process-wide barrier is registered for this process.
extern std::atomic<bool> processBarrierReady;
}  // namespace asymmetric_barrier_detail

inline void LightBarrier() {
  if (asymmetric_barrier_detail::processBarrierReady.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// True when the hand-shake holds. False only if the kernel's barrier failed
// after light sides began to rely on it: the caller must then not sleep
// unbounded on what a light side stores.
[[nodiscard]] bool HeavyBarrier();

}  // namespace korvi
