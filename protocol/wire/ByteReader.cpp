/*
 * Reads little-endian integers, GUIDs and byte runs by moving one cursor through a span it does
 * not own. Each read checks the whole length before moving, so a read that throws leaves the
 * cursor where it was.
 */
#include "protocol/wire/ByteReader.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

template <class T>
T LittleEndian(std::span<const uint8_t> bytes) {
  T value = 0;
  // The inner cast widens first: a plain int could not be shifted by 32 or more. Bytes 34 12 give
  // 0x1234.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
  return value;
}

}  // namespace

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

uint16_t ByteReader::U16() { return LittleEndian<uint16_t>(Bytes(2)); }
uint32_t ByteReader::U32() { return LittleEndian<uint32_t>(Bytes(4)); }
uint64_t ByteReader::U64() { return LittleEndian<uint64_t>(Bytes(8)); }

Guid ByteReader::ReadGuid() {
  // Checked as a whole, so a short GUID does not consume its first groups.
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
  // The result is a view into the source bytes, valid only as long as they are.
  const auto taken = bytes_.subspan(position_, count);
  position_ += count;
  return taken;
}

}  // namespace korvi
