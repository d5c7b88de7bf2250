/*
 * Fills a fixed-size record from front to back with little-endian integers, GUIDs and byte runs.
 * Need runs ahead of each write and throws when the value does not fit, so neither the record nor
 * the position changes then.
 */
#include "protocol/ByteWriter.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/KorviError.h"

namespace korvi {

void ByteWriter::Need(std::size_t count) const {
  if (count > Remaining()) {
    throw InvalidArgumentError(fmt::format("{0} bytes do not fit at offset {1} of a {2}-byte record", count,
                                           position_, out_.size()));
  }
}

void ByteWriter::U8(uint8_t value) {
  Need(1);
  out_[position_++] = value;
}

void ByteWriter::U16(uint16_t value) {
  Need(2);
  // 0x1234 is stored as 34 12.
  out_[position_] = static_cast<uint8_t>(value);
  out_[position_ + 1] = static_cast<uint8_t>(value >> 8);
  position_ += 2;
}

void ByteWriter::U32(uint32_t value) {
  Need(4);
  for (std::size_t i = 0; i < 4; ++i) out_[position_ + i] = static_cast<uint8_t>(value >> (8 * i));
  position_ += 4;
}

void ByteWriter::U64(uint64_t value) {
  Need(8);
  for (std::size_t i = 0; i < 8; ++i) out_[position_ + i] = static_cast<uint8_t>(value >> (8 * i));
  position_ += 8;
}

void ByteWriter::WriteGuid(const Guid& id) {
  // Checked for all 16 bytes at once, so a GUID that does not fit is not left half written.
  Need(16);
  U32(id.data1);
  U16(id.data2);
  U16(id.data3);
  Bytes(id.data4);
}

void ByteWriter::Bytes(std::span<const uint8_t> bytes) {
  Need(bytes.size());
  std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += bytes.size();
}

std::span<uint8_t> ByteWriter::Take(std::size_t count) {
  Need(count);
  // Hands out part of the record itself for the caller to fill; later writes go after it.
  const auto taken = out_.subspan(position_, count);
  position_ += count;
  return taken;
}

}  // namespace korvi
