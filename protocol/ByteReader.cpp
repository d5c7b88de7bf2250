/*
 * Reads little-endian integers, GUIDs and byte runs from a span, moving one position forward. Each
 * read calls Need first, which throws before the position moves, so a failed read consumes
 * nothing.
 */
#include "protocol/ByteReader.h"

#include <fmt/format.h>

#include "foundation/KorviError.h"

namespace korvi {

void ByteReader::Need(std::size_t count) const {
  if (!Has(count)) {
    throw EndOfDataError(fmt::format("need {0} more bytes at offset {1}, only {2} left", count, position_,
                                     Remaining()));
  }
}

uint8_t ByteReader::U8() {
  Need(1);
  return bytes_[position_++];
}

uint16_t ByteReader::U16() {
  Need(2);
  // Bytes 34 12 give 0x1234.
  const uint16_t value = static_cast<uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
  position_ += 2;
  return value;
}

uint32_t ByteReader::U32() {
  Need(4);
  uint32_t value = 0;
  // Widened before the shift: a byte of 0x80 or more moved up 24 bits would not fit a signed int.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
  position_ += 4;
  return value;
}

uint64_t ByteReader::U64() {
  Need(8);
  uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes_[position_ + i]) << (8 * i);
  position_ += 8;
  return value;
}

Guid ByteReader::ReadGuid() {
  Need(16);
  Guid id;
  id.data1 = U32();
  id.data2 = U16();
  id.data3 = U16();
  for (auto& b : id.data4) b = U8();
  return id;
}

std::span<const uint8_t> ByteReader::Bytes(std::size_t count) {
  Need(count);
  // A view into the reader's buffer, not a copy.
  const auto taken = bytes_.subspan(position_, count);
  position_ += count;
  return taken;
}

}  // namespace korvi
