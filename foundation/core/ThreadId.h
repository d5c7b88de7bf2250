// Small, stable numeric ids for threads, as the log lines and the counted lock
// report them.
#pragma once

#include <cstdint>

namespace korvi {

// 1 for the first thread that asks, 2 for the next, and so on; stable for the
// thread's life.
int32_t CurrentThreadId() noexcept;

}  // namespace korvi
