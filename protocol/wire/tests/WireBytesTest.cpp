/*
 * Checks the low-level helpers that place texts and bytes in fixed areas, and the two cursors that
 * read and write integers and Guids one after another. Many areas start out filled with EE, so a
 * byte that was zeroed can be told from one that was left alone. Several refusal tests also look
 * at what the failed call leaves behind.
 */
#include "protocol/wire/WireBytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"
#include "protocol/wire/ByteWriter.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

TEST(WireBytesTest, EncodeTextFillsTheAreaAndCountsTheZeroByte) {
  std::vector<uint8_t> area(64, 0xEE);
  // The count covers the three letters and the zero byte, not the 60 bytes zeroed after them.
  EXPECT_EQ(EncodeText(area, "abc"), 4u);
  EXPECT_EQ(area, WithZeros(HexBytes("61 62 63 00"), 60));

  std::vector<uint8_t> exact(4, 0xEE);
  EXPECT_EQ(EncodeText(exact, "abc"), 4u);
  EXPECT_EQ(exact, HexBytes("61 62 63 00"));

  std::vector<uint8_t> small(3, 0xEE);
  EXPECT_THROW(EncodeText(small, "abc"), InvalidArgumentError);
  EXPECT_EQ(small, HexBytes("EE EE EE")) << "a refused text leaves the area alone";

  std::vector<uint8_t> empty(5, 0xEE);
  EXPECT_EQ(EncodeText(empty, ""), 1u);
  EXPECT_EQ(empty, std::vector<uint8_t>(5, 0));
}

TEST(WireBytesTest, WriteTextReportsZeroWhenItDoesNotFit) {
  std::vector<uint8_t> area(10, 0);
  EXPECT_EQ(WriteText(area, 8, "a"), 2u);
  EXPECT_EQ(area[8], 0x61);
  EXPECT_EQ(area[9], 0x00);

  std::vector<uint8_t> other(10, 0xEE);
  // A text that does not fit is reported by 0 and not by an exception. Offset 9 leaves one byte
  // where two are needed, and 11 lies past the area.
  EXPECT_EQ(WriteText(other, 9, "a"), 0u);
  EXPECT_EQ(WriteText(other, 11, "a"), 0u);
  EXPECT_EQ(other, std::vector<uint8_t>(10, 0xEE));
}

TEST(WireBytesTest, ZeroTerminatedToTextStopsAtTheFirstZero) {
  EXPECT_EQ(ZeroTerminatedToText(HexBytes("61 62 00 63")), "ab");
  EXPECT_EQ(ZeroTerminatedToText(HexBytes("61 62")), "ab");
  EXPECT_EQ(ZeroTerminatedToText({}), "");
  EXPECT_EQ(ZeroTerminatedToText(HexBytes("00 61")), "");
}

TEST(WireBytesTest, ConsecutiveTextsEndAtTheArea) {
  // When the area is used up, the texts still asked for come back empty, so four are returned here
  // although the area holds three.
  EXPECT_EQ(ReadConsecutiveTexts(HexBytes("61 00 00 62 63 00"), 4), (std::vector<std::string>{"a", "", "bc", ""}));
  // The last text runs to the area's end without its zero byte.
  EXPECT_EQ(ReadConsecutiveTexts(HexBytes("61 00 62 62"), 3), (std::vector<std::string>{"a", "bb", ""}));
}

TEST(WireBytesTest, FixedTextFieldKeepsAtMostFifteenBytes) {
  std::vector<uint8_t> field(16, 0xEE);
  WriteFixedText(field, "0123456789abcdefXYZ");
  // Fifteen of the 19 bytes fit, since the last byte of the field is kept for the zero.
  EXPECT_EQ(field, HexBytes("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 00"));
  EXPECT_EQ(ReadFixedText(field), "0123456789abcde");

  // A peer's field without a zero byte is still read as at most 15 bytes.
  EXPECT_EQ(ReadFixedText(std::vector<uint8_t>(16, 0x41)), std::string(15, 'A'));
  WriteFixedText(field, "ab");
  // The shorter text must also wipe what is left of the longer one.
  EXPECT_EQ(field, WithZeros(HexBytes("61 62"), 14));
  EXPECT_EQ(ReadFixedText(field), "ab");
}

TEST(WireBytesTest, CopyToAreaZeroFillsAndRefusesLongerBytes) {
  std::vector<uint8_t> area(5, 0xEE);
  CopyToArea(area, HexBytes("01 02"));
  EXPECT_EQ(area, HexBytes("01 02 00 00 00"));
  EXPECT_THROW(CopyToArea(area, HexBytes("01 02 03 04 05 06")), InvalidArgumentError);
  EXPECT_EQ(area, HexBytes("01 02 00 00 00"));
}

TEST(WireBytesTest, ZeroExtendedReadsMissingBytesAsZeroAndDropsExtraOnes) {
  EXPECT_EQ((ZeroExtended<4>(HexBytes("01 02"))), (std::array<uint8_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ((ZeroExtended<2>(HexBytes("01 02 03"))), (std::array<uint8_t, 2>{1, 2}));
}

TEST(ByteCursorTest, ReaderAsksBeforeItTakes) {
  const auto bytes = HexBytes("01 02 03");
  ByteReader in(bytes);
  EXPECT_EQ(in.U16(), 0x0201);
  // One byte is left and two are needed. The read must not take that byte, because the U8 below
  // still expects it.
  EXPECT_THROW(in.U16(), EndOfDataError);
  EXPECT_EQ(in.Position(), 2u) << "a refused read takes nothing";
  EXPECT_EQ(in.U8(), 3);
  EXPECT_THROW(in.U8(), EndOfDataError);
  EXPECT_THROW(in.Bytes(1), EndOfDataError);
}

TEST(ByteCursorTest, IntegersAndGuidsAreLittleEndian) {
  const Guid id{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  const auto expected = HexBytes("33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF  FE FF FF FF  08 07 06 05 04 03 02 01");
  std::vector<uint8_t> out(expected.size());
  ByteWriter w(out);
  w.WriteGuid(id);
  w.I32(-2);
  w.U64(0x0102030405060708ull);
  EXPECT_EQ(out, expected);
  // The 28 bytes are all used: 16 for the Guid, 4 and 8 for the integers.
  EXPECT_THROW(w.U8(0), InvalidArgumentError);

  ByteReader in(expected);
  EXPECT_EQ(in.ReadGuid(), id);
  EXPECT_EQ(in.I32(), -2);
  EXPECT_EQ(in.U64(), 0x0102030405060708ull);
}

}  // namespace
}  // namespace korvi
