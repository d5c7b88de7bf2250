// 16-, 32- and 64-bit integers in network byte order (big-endian: the most
// significant byte at the lowest index), as the WebSocket frame header needs.
//
// Every read and write checks its whole range first: an index that leaves too
// few bytes throws InvalidArgumentError and nothing is read or written.
#pragma once

#include <cstdint>
#include <span>

namespace korvi {

class NetworkOrder {
 public:
  static int16_t Swap(int16_t value);
  static uint16_t Swap(uint16_t value);
  static int32_t Swap(int32_t value);
  static uint32_t Swap(uint32_t value);
  static int64_t Swap(int64_t value);
  static uint64_t Swap(uint64_t value);

  static int16_t ReadInt16(std::span<const uint8_t> array, int32_t index);
  static uint16_t ReadUInt16(std::span<const uint8_t> array, int32_t index);
  static int32_t ReadInt32(std::span<const uint8_t> array, int32_t index);
  static uint32_t ReadUInt32(std::span<const uint8_t> array, int32_t index);
  static int64_t ReadInt64(std::span<const uint8_t> array, int32_t index);
  static uint64_t ReadUInt64(std::span<const uint8_t> array, int32_t index);

  static void WriteInt16(std::span<uint8_t> array, int32_t index, int16_t value);
  static void WriteUInt16(std::span<uint8_t> array, int32_t index, uint16_t value);
  static void WriteInt32(std::span<uint8_t> array, int32_t index, int32_t value);
  static void WriteUInt32(std::span<uint8_t> array, int32_t index, uint32_t value);
  static void WriteInt64(std::span<uint8_t> array, int32_t index, int64_t value);
  static void WriteUInt64(std::span<uint8_t> array, int32_t index, uint64_t value);
};

}  // namespace korvi
