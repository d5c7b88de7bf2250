/*
 * Pins the byte layout that NetworkOrder reads, writes and swaps, using fixed bytes and numbers
 * worked out by hand. Reads are checked against literal arrays and writes against the bytes they
 * leave, so a matching mistake in both directions can't hide behind a round trip. The last test
 * covers the bounds rule: an index is accepted only if the whole value fits behind it.
 */
#include "transports/buffer/NetworkOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// The low half 0x80000000 has its top bit set and must widen as unsigned: 2^32 + 2^31 =
// 6442450944.
TEST(NetworkOrderTest, SixtyFourBitReadDoesNotSpreadTheLowHalfsTopBit) {
  const std::vector<uint8_t> bytes{0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00};
  EXPECT_EQ(NetworkOrder::ReadInt64(bytes, 0), 6442450944);
  EXPECT_EQ(NetworkOrder::ReadUInt64(bytes, 0), 6442450944u);
}

TEST(NetworkOrderTest, MostSignificantByteFirst) {
  std::vector<uint8_t> bytes(4, 0);
  // 4660 is 0x1234; writing at index 1 shows that the index counts bytes and that both neighbours
  // stay zero.
  NetworkOrder::WriteUInt16(bytes, 1, 4660);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x00}));

  // The reads overlap on purpose: index 2 starts at 80 00 00 01, while the eight bytes from index
  // 1 end exactly at the array's last byte.
  const std::vector<uint8_t> in{0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0xFF};
  EXPECT_EQ(NetworkOrder::ReadInt16(in, 0), -2);
  EXPECT_EQ(NetworkOrder::ReadUInt16(in, 0), 0xFFFE);
  EXPECT_EQ(NetworkOrder::ReadInt32(in, 2), INT32_MIN + 1);
  EXPECT_EQ(NetworkOrder::ReadUInt32(in, 2), 0x80000001u);
  EXPECT_EQ(NetworkOrder::ReadInt64(in, 1), static_cast<int64_t>(0xFE800000017FFFFFu));
}

TEST(NetworkOrderTest, WritesReadBack) {
  std::array<uint8_t, 8> b{};
  NetworkOrder::WriteInt16(b, 0, -2);
  EXPECT_EQ(NetworkOrder::ReadInt16(b, 0), -2);
  NetworkOrder::WriteInt32(b, 4, -123456789);
  EXPECT_EQ(NetworkOrder::ReadInt32(b, 4), -123456789);
  NetworkOrder::WriteUInt32(b, 0, 0xDEADBEEF);
  EXPECT_EQ(b[0], 0xDE);
  EXPECT_EQ(b[3], 0xEF);
  // Overwrites all eight bytes, so nothing of the earlier narrower writes can help the read back.
  NetworkOrder::WriteInt64(b, 0, INT64_MIN + 5);
  EXPECT_EQ(NetworkOrder::ReadInt64(b, 0), INT64_MIN + 5);
  NetworkOrder::WriteUInt64(b, 0, 0x0102030405060708u);
  EXPECT_EQ(b, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(NetworkOrderTest, SwapReversesTheBytes) {
  EXPECT_EQ(NetworkOrder::Swap(uint16_t{0x1234}), 0x3412);
  // The low byte 0x80 moves to the top and becomes the sign, so a positive input gives a negative
  // result.
  EXPECT_EQ(NetworkOrder::Swap(int16_t{0x0180}), static_cast<int16_t>(0x8001));
  EXPECT_EQ(NetworkOrder::Swap(uint32_t{0x12345678}), 0x78563412u);
  EXPECT_EQ(NetworkOrder::Swap(int32_t{1}), 0x01000000);
  EXPECT_EQ(NetworkOrder::Swap(int32_t{0x80}), INT32_MIN);
  EXPECT_EQ(NetworkOrder::Swap(uint64_t{0x0102030405060708}), 0x0807060504030201u);
  EXPECT_EQ(NetworkOrder::Swap(int64_t{-2}), static_cast<int64_t>(0xFEFFFFFFFFFFFFFFu));
}

TEST(NetworkOrderTest, IndexThatLeavesTooFewBytesIsRefusedBeforeAnyByteIsTouched) {
  std::vector<uint8_t> b(8, 0xAA);
  const struct {
    int32_t index;
    int size;
  } cases[] = {{-1, 2}, {7, 2}, {8, 2}, {5, 4}, {1, 8}, {INT32_MAX, 2}, {INT32_MIN, 8}};
  for (const auto& c : cases) {
    switch (c.size) {
      case 2:
        EXPECT_THROW(NetworkOrder::ReadUInt16(b, c.index), InvalidArgumentError) << c.index;
        EXPECT_THROW(NetworkOrder::WriteUInt16(b, c.index, 0), InvalidArgumentError) << c.index;
        break;
      case 4:
        EXPECT_THROW(NetworkOrder::ReadUInt32(b, c.index), InvalidArgumentError) << c.index;
        EXPECT_THROW(NetworkOrder::WriteUInt32(b, c.index, 0), InvalidArgumentError) << c.index;
        break;
      default:
        EXPECT_THROW(NetworkOrder::ReadInt64(b, c.index), InvalidArgumentError) << c.index;
        EXPECT_THROW(NetworkOrder::WriteInt64(b, c.index, 0), InvalidArgumentError) << c.index;
    }
  }
  // The refused writes carried 0, so a single stored byte would show up against the 0xAA fill.
  EXPECT_EQ(b, std::vector<uint8_t>(8, 0xAA));
  // Index 6 is the last one that fits two bytes into eight.
  EXPECT_NO_THROW(NetworkOrder::WriteUInt16(b, 6, 1));
}

}  // namespace
}  // namespace korvi
