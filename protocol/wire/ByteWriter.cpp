/*
 * Writes integers, GUIDs and byte runs in call order into a span the caller owns. Take and Bytes
 * check the room, then move the cursor, and the wider integers are stored through Take.
 */
#include "protocol/wire/ByteWriter.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

template <class T>
void LittleEndian(std::span<uint8_t> out, T value) {
  // The lowest byte goes first: 0x1234 is stored as 34 12.
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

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

void ByteWriter::U16(uint16_t value) { LittleEndian(Take(2), value); }
void ByteWriter::U32(uint32_t value) { LittleEndian(Take(4), value); }
void ByteWriter::U64(uint64_t value) { LittleEndian(Take(8), value); }

void ByteWriter::WriteGuid(const Guid& id) {
  // Checking all 16 bytes first keeps a GUID that does not fit from being written in part.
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
  const auto taken = out_.subspan(position_, count);
  // The cursor moves before the caller has filled the bytes; until then they keep what the record
  // held.
  position_ += count;
  return taken;
}

}  // namespace korvi
