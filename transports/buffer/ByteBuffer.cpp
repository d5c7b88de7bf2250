/*
 * Checks and moves the three offsets that divide the array into headroom, data and free space;
 * each setter tests its value against the neighbouring offsets before storing it, so a throw
 * leaves the buffer as it was.
 */
#include "transports/buffer/ByteBuffer.h"

#include <climits>
#include <cstring>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

void ByteBuffer::OutOfRange(std::string_view name, int32_t value, int32_t low, int32_t high) {
  throw InvalidArgumentError(std::string(name) + " is " + std::to_string(value) + ", must lie in [" +
                             std::to_string(low) + ", " + std::to_string(high) + "]");
}

ByteBuffer::ByteBuffer(int32_t capacity, int32_t reserve) {
  // Capacity comes first because it is the upper bound of the next check, and because a negative
  // value cast to size_t would ask for an enormous array.
  CheckRange("capacity", capacity, 0, INT32_MAX);
  CheckRange("reserve", reserve, 0, capacity);
  data_.resize(static_cast<std::size_t>(capacity));
  reserve_ = reserve;
  Reset();
}

void ByteBuffer::SetReserve(int32_t reserve) {
  CheckRange("reserve", reserve, 0, start_);
  reserve_ = reserve;
}

// Bounded by the current End, so moving the window up past it takes SetEnd first.
void ByteBuffer::SetStart(int32_t start) {
  CheckRange("start", start, reserve_, end_);
  start_ = start;
}

void ByteBuffer::SetEnd(int32_t end) {
  CheckRange("end", end, start_, Capacity());
  end_ = end;
}

void ByteBuffer::Reset() { start_ = end_ = reserve_; }

int32_t ByteBuffer::Compact() {
  const int32_t n = Count();
  if (n == 0) {
    Reset();
  } else {
    // The window may overlap its new place.
    std::memmove(data_.data() + reserve_, data_.data() + start_, static_cast<std::size_t>(n));
    start_ = reserve_;
    end_ = reserve_ + n;
  }
  return FreeAtEnd();
}

}  // namespace korvi
