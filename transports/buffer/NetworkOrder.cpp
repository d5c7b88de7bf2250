/*
 * Converts integers to and from big-endian bytes by shifting values, so the result does not depend
 * on the byte order of the machine. The typed reads and writes are thin casts around two templates
 * that work in uint64_t, with the width N deciding how many bytes are checked and touched. The
 * Swap overloads stand apart from these and reverse the bytes of a value, the wider ones built
 * from the narrower.
 */
#include "transports/buffer/NetworkOrder.h"

#include <cstddef>

#include "protocol/wire/BufferRange.h"

namespace korvi {
namespace {

template <std::size_t N>
uint64_t ReadBigEndian(std::span<const uint8_t> array, int32_t index) {
  const auto bytes = CheckedRange(array, index, N);
  uint64_t value = 0;
  // Each byte pushes the earlier ones up by eight bits: 0x12, 0x34 gives 0x12, then 0x1234.
  for (uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

template <std::size_t N>
void WriteBigEndian(std::span<uint8_t> array, int32_t index, uint64_t value) {
  const auto bytes = CheckedRange(array, index, N);
  // Runs from the last index to the first, since the low byte of the value belongs at the highest
  // index. The i-- inside the condition lets an unsigned i stop after index 0 without wrapping.
  for (std::size_t i = N; i-- > 0;) {
    bytes[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

// The shift happens in int, so 0x1234 gives 0x123412 and the cast back cuts it to 0x3412.
uint16_t NetworkOrder::Swap(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }
int16_t NetworkOrder::Swap(int16_t value) { return static_cast<int16_t>(Swap(static_cast<uint16_t>(value))); }
// Swaps each half and exchanges them: 0x11223344 becomes 0x4433 in the high half and 0x2211 in the
// low half, 0x44332211.
uint32_t NetworkOrder::Swap(uint32_t value) {
  return (static_cast<uint32_t>(Swap(static_cast<uint16_t>(value))) << 16) | Swap(static_cast<uint16_t>(value >> 16));
}
int32_t NetworkOrder::Swap(int32_t value) { return static_cast<int32_t>(Swap(static_cast<uint32_t>(value))); }
uint64_t NetworkOrder::Swap(uint64_t value) {
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(Swap(static_cast<uint32_t>(value))) << 32) | Swap(static_cast<uint32_t>(value >> 32));
}
int64_t NetworkOrder::Swap(int64_t value) { return static_cast<int64_t>(Swap(static_cast<uint64_t>(value))); }

// The narrowing cast restores the sign: bytes FF FE read as 0xFFFE, which is -2.
int16_t NetworkOrder::ReadInt16(std::span<const uint8_t> a, int32_t i) { return static_cast<int16_t>(ReadBigEndian<2>(a, i)); }
uint16_t NetworkOrder::ReadUInt16(std::span<const uint8_t> a, int32_t i) { return static_cast<uint16_t>(ReadBigEndian<2>(a, i)); }
int32_t NetworkOrder::ReadInt32(std::span<const uint8_t> a, int32_t i) { return static_cast<int32_t>(ReadBigEndian<4>(a, i)); }
uint32_t NetworkOrder::ReadUInt32(std::span<const uint8_t> a, int32_t i) { return static_cast<uint32_t>(ReadBigEndian<4>(a, i)); }
// The low half is taken unsigned, so its top bit never spreads into the high half.
int64_t NetworkOrder::ReadInt64(std::span<const uint8_t> a, int32_t i) { return static_cast<int64_t>(ReadBigEndian<8>(a, i)); }
uint64_t NetworkOrder::ReadUInt64(std::span<const uint8_t> a, int32_t i) { return ReadBigEndian<8>(a, i); }

void NetworkOrder::WriteInt16(std::span<uint8_t> a, int32_t i, int16_t v) { WriteBigEndian<2>(a, i, static_cast<uint16_t>(v)); }
void NetworkOrder::WriteUInt16(std::span<uint8_t> a, int32_t i, uint16_t v) { WriteBigEndian<2>(a, i, v); }
void NetworkOrder::WriteInt32(std::span<uint8_t> a, int32_t i, int32_t v) { WriteBigEndian<4>(a, i, static_cast<uint32_t>(v)); }
void NetworkOrder::WriteUInt32(std::span<uint8_t> a, int32_t i, uint32_t v) { WriteBigEndian<4>(a, i, v); }
void NetworkOrder::WriteInt64(std::span<uint8_t> a, int32_t i, int64_t v) { WriteBigEndian<8>(a, i, static_cast<uint64_t>(v)); }
void NetworkOrder::WriteUInt64(std::span<uint8_t> a, int32_t i, uint64_t v) { WriteBigEndian<8>(a, i, v); }

}  // namespace korvi
