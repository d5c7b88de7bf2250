#include "transports/buffer/ByteBuffer.h"

#include <cstring>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

[[noreturn]] void OutOfRange(std::string_view name, int32_t value, int32_t low, int32_t high) {
  throw InvalidArgumentError(std::string(name) + " is " + std::to_string(value) + ", must lie in [" +
                             std::to_string(low) + ", " + std::to_string(high) + "]");
}

void CheckRange(std::string_view name, int32_t value, int32_t low, int32_t high) {
  if (value < low || value > high) OutOfRange(name, value, low, high);
}

}  // namespace

ByteBuffer::ByteBuffer(int32_t capacity, int32_t reserve) {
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

ByteSegment ByteBuffer::HeaderSegment(int32_t n) {
  CheckRange(kHeaderLengthName, n, 0, reserve_);
  return Segment(start_ - n, n);
}

ByteSegment ByteBuffer::DataSegment() { return Segment(start_, Count()); }

ByteSegment ByteBuffer::FrameSegment(int32_t n) {
  CheckRange(kHeaderLengthName, n, 0, reserve_);
  return Segment(start_ - n, n + Count());
}

ByteSegment ByteBuffer::FreeSegment() { return Segment(end_, FreeAtEnd()); }

void ByteBuffer::Commit(int32_t n) {
  CheckRange(kCountName, n, 0, FreeAtEnd());
  end_ += n;
}

void ByteBuffer::Consume(int32_t n) {
  CheckRange(kCountName, n, 0, Count());
  start_ += n;
}

}  // namespace korvi
