// The debug-logging screen's counter: Reset starts a sequence at 0, Advance
// moves to the next number. Both are event handlers and ignore their
// argument. Main thread only.
#pragma once

#include <cstdint>

namespace korvi {

struct SequenceCounter {
  int32_t Current = -1;
  int32_t Next = 1;

  void Reset(const void* /*ignored*/ = nullptr) { Current = 0; }
  // Next wraps around at the end of the 32-bit range instead of overflowing.
  void Advance(const void* /*ignored*/ = nullptr) {
    Current = Next;
    Next = static_cast<int32_t>(static_cast<uint32_t>(Next) + 1u);
  }
};

}  // namespace korvi
