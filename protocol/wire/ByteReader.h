// A cursor over received bytes: every read first checks that the bytes are
// there, so nothing past the end is ever touched. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/text/Guid.h"

namespace korvi {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }
  bool Has(std::size_t count) const { return count <= Remaining(); }

  // Each of these throws EndOfDataError when fewer bytes remain than it takes.
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  // The little-endian GUID layout: the 32-bit and both 16-bit groups
  // little-endian, then the eight bytes in order.
  Guid ReadGuid();
  std::span<const uint8_t> Bytes(std::size_t count);
  void Skip(std::size_t count) { Bytes(count); }

 private:
  void Need(std::size_t count) const;

  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace korvi
