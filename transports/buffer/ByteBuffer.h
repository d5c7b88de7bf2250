// A fixed byte array with a data window and headroom in front of it, so a
// frame header can be written directly before a payload already in place and
// header and payload sent as one contiguous piece.
//
//   [0, Reserve)    headroom after a reset
//   [Start, End)    the data window
//   [End, Capacity) free space
//
// Reserve <= Start <= End <= Capacity always holds: every operation and
// setter that would break it throws InvalidArgumentError and changes nothing,
// so a segment never reaches outside the array. The array is allocated once;
// segments are views into it, and Compact is the only operation that moves bytes.
//
// Not synchronized: one owner, one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvi {

// A view into a ByteBuffer's array: Count bytes from Offset.
struct ByteSegment {
  std::span<uint8_t> Array;
  int32_t Offset = 0;
  int32_t Count = 0;

  std::span<uint8_t> Bytes() const {
    return Array.subspan(static_cast<std::size_t>(Offset), static_cast<std::size_t>(Count));
  }
};

class ByteBuffer {
 public:
  // The parameter names the argument-range errors give.
  static constexpr std::string_view kHeaderLengthName = "headerLength";
  static constexpr std::string_view kCountName = "count";

  // capacity >= 0 and 0 <= reserve <= capacity, else InvalidArgumentError.
  ByteBuffer(int32_t capacity, int32_t reserve);
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::span<uint8_t> Data() { return data_; }
  std::span<const uint8_t> Data() const { return data_; }
  int32_t Capacity() const { return static_cast<int32_t>(data_.size()); }
  int32_t Reserve() const { return reserve_; }
  int32_t Start() const { return start_; }
  int32_t End() const { return end_; }

  // Each keeps Reserve <= Start <= End <= Capacity or throws.
  void SetReserve(int32_t reserve);
  void SetStart(int32_t start);
  void SetEnd(int32_t end);

  int32_t Count() const { return end_ - start_; }
  int32_t FreeAtEnd() const { return Capacity() - end_; }
  // What Compact would make free at the end.
  int32_t FreeTotal() const { return (start_ - reserve_) + (Capacity() - end_); }

  // Start = End = Reserve.
  void Reset();
  // Moves the data down to Reserve (Reset when there is none); returns FreeAtEnd.
  int32_t Compact();

  // The n bytes in front of Start, for a header; n in [0, Reserve].
  ByteSegment HeaderSegment(int32_t n) {
    CheckRange(kHeaderLengthName, n, 0, reserve_);
    return Segment(start_ - n, n);
  }
  ByteSegment DataSegment() { return Segment(start_, Count()); }
  // Header and data together: n bytes in front of Start and the data window.
  ByteSegment FrameSegment(int32_t n) {
    CheckRange(kHeaderLengthName, n, 0, reserve_);
    return Segment(start_ - n, n + Count());
  }
  // Where new data is copied.
  ByteSegment FreeSegment() { return Segment(end_, FreeAtEnd()); }
  // After n bytes were copied into the free segment; n in [0, FreeAtEnd].
  void Commit(int32_t n) {
    CheckRange(kCountName, n, 0, FreeAtEnd());
    end_ += n;
  }
  // After n bytes were taken from the data window; n in [0, Count].
  void Consume(int32_t n) {
    CheckRange(kCountName, n, 0, Count());
    start_ += n;
  }

 private:
  ByteSegment Segment(int32_t offset, int32_t count) { return ByteSegment{data_, offset, count}; }
  // The segment operations sit on the framing's per-write path, so the check
  // stays inline and only the failure is out of line.
  static void CheckRange(std::string_view name, int32_t value, int32_t low, int32_t high) {
    if (value < low || value > high) OutOfRange(name, value, low, high);
  }
  [[noreturn]] static void OutOfRange(std::string_view name, int32_t value, int32_t low, int32_t high);

  std::vector<uint8_t> data_;
  int32_t reserve_ = 0;
  int32_t start_ = 0;
  int32_t end_ = 0;
};

}  // namespace korvi
