// A cursor that lays fields out into a fixed-size record: integers
// little-endian, nothing written past the end of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/text/Guid.h"

namespace korvi {

class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return out_.size() - position_; }

  // Each of these throws InvalidArgumentError, writing nothing, when the value
  // does not fit in the bytes left.
  void U8(uint8_t value);
  void U16(uint16_t value);
  void U32(uint32_t value);
  void U64(uint64_t value);
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
  // The little-endian GUID layout (see ByteReader::ReadGuid).
  void WriteGuid(const Guid& id);
  void Bytes(std::span<const uint8_t> bytes);
  // The next `count` bytes of the record, to be filled by the caller.
  std::span<uint8_t> Take(std::size_t count);

 private:
  void Need(std::size_t count) const;

  std::span<uint8_t> out_;
  std::size_t position_ = 0;
};

}  // namespace korvi
