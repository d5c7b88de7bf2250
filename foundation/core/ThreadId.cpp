/*
 * Gives each thread a number from one atomic counter on its first call.
 */
#include "foundation/core/ThreadId.h"

#include <atomic>

namespace korvi {

int32_t CurrentThreadId() noexcept {
  static std::atomic<int32_t> next{1};
  thread_local const int32_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace korvi
