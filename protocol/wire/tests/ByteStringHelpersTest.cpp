/*
 * Pins down, byte for byte, how texts, byte areas and records are laid out in buffers, and how the
 * reader and writer cursors behave at a buffer's end. Many target areas start out as 0xEE, so that
 * a missing zero fill or a write made by a refused call shows up in the comparison. The cursor
 * checks depend on the order of calls, because each successful read or write moves the position at
 * which the next one starts.
 */
#include "protocol/wire/ByteStringHelpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"
#include "protocol/wire/ByteWriter.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

TEST(ByteStringHelpersTest, EncodeTextFillsTheAreaAndCountsTheZeroByte) {
  std::vector<uint8_t> area(64, 0xEE);
  EXPECT_EQ(ByteStringHelpers::EncodeText(area, "abc"), 4u);
  EXPECT_EQ(area, WithZeros(HexBytes("61 62 63 00"), 60));

  // The tightest fit: three text bytes and the zero byte take up the whole area, so there is
  // nothing left to fill.
  std::vector<uint8_t> exact(4, 0xEE);
  EXPECT_EQ(ByteStringHelpers::EncodeText(exact, "abc"), 4u);
  EXPECT_EQ(exact, HexBytes("61 62 63 00"));

  std::vector<uint8_t> small(3, 0xEE);
  EXPECT_THROW(ByteStringHelpers::EncodeText(small, "abc"), InvalidArgumentError);
  EXPECT_EQ(small, HexBytes("EE EE EE")) << "a refused text leaves the area alone";

  std::vector<uint8_t> empty(5, 0xEE);
  EXPECT_EQ(ByteStringHelpers::EncodeText(empty, ""), 1u);
  EXPECT_EQ(empty, std::vector<uint8_t>(5, 0));
}

TEST(ByteStringHelpersTest, WriteTextReportsZeroWhenItDoesNotFit) {
  std::vector<uint8_t> area(10, 0);
  // Offset 8 leaves two bytes of ten, just enough for the letter and its zero byte.
  EXPECT_EQ(ByteStringHelpers::WriteText(area, 8, "a"), 2u);
  EXPECT_EQ(area[8], 0x61);
  EXPECT_EQ(area[9], 0x00);

  std::vector<uint8_t> other(10, 0xEE);
  // Offset 9 leaves one byte where two are needed. Offset 11 is already past the end, where an
  // unsigned 10 - 11 would wrap around to a huge remaining size.
  EXPECT_EQ(ByteStringHelpers::WriteText(other, 9, "a"), 0u);
  EXPECT_EQ(ByteStringHelpers::WriteText(other, 11, "a"), 0u);
  EXPECT_EQ(other, std::vector<uint8_t>(10, 0xEE));
}

TEST(ByteStringHelpersTest, ZeroTerminatedToTextStopsAtTheFirstZero) {
  EXPECT_EQ(ByteStringHelpers::ZeroTerminatedToText(HexBytes("61 62 00 63")), "ab");
  EXPECT_EQ(ByteStringHelpers::ZeroTerminatedToText(HexBytes("61 62")), "ab");
  EXPECT_EQ(ByteStringHelpers::ZeroTerminatedToText({}), "");
  EXPECT_EQ(ByteStringHelpers::ZeroTerminatedToText(HexBytes("00 61")), "");
}

TEST(ByteStringHelpersTest, ConsecutiveTextsEndAtTheArea) {
  // The bytes split as 61 00, then a lone 00, then 62 63 00. That uses up the area after three
  // texts, so the fourth is empty.
  EXPECT_EQ(ByteStringHelpers::ReadConsecutiveTexts(HexBytes("61 00 00 62 63 00"), 4), (std::vector<std::string>{"a", "", "bc", ""}));
  // The last text runs to the area's end without its zero byte.
  EXPECT_EQ(ByteStringHelpers::ReadConsecutiveTexts(HexBytes("61 00 62 62"), 3), (std::vector<std::string>{"a", "bb", ""}));
}

TEST(ByteStringHelpersTest, FixedTextFieldKeepsAtMostFifteenBytes) {
  std::vector<uint8_t> field(16, 0xEE);
  // Nineteen characters go in and fifteen stay: the last one kept is 'e' (65), and the sixteenth
  // byte is reserved for the zero byte.
  ByteStringHelpers::WriteFixedText(field, "0123456789abcdefXYZ");
  EXPECT_EQ(field, HexBytes("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 00"));
  EXPECT_EQ(ByteStringHelpers::ReadFixedText(field), "0123456789abcde");

  // A peer's field without a zero byte is still read as at most 15 bytes.
  EXPECT_EQ(ByteStringHelpers::ReadFixedText(std::vector<uint8_t>(16, 0x41)), std::string(15, 'A'));
  // The field still holds the long text, so this also shows that a shorter text clears what was
  // there: 2 text bytes and 14 zeros.
  ByteStringHelpers::WriteFixedText(field, "ab");
  EXPECT_EQ(field, WithZeros(HexBytes("61 62"), 14));
  EXPECT_EQ(ByteStringHelpers::ReadFixedText(field), "ab");
}

TEST(ByteStringHelpersTest, ResizeZeroFillsAndRefusesLongerBytes) {
  std::vector<uint8_t> area(5, 0xEE);
  ByteStringHelpers::Resize(area, HexBytes("01 02"));
  EXPECT_EQ(area, HexBytes("01 02 00 00 00"));
  EXPECT_THROW(ByteStringHelpers::Resize(area, HexBytes("01 02 03 04 05 06")), InvalidArgumentError);
  EXPECT_EQ(area, HexBytes("01 02 00 00 00"));
}

TEST(ByteStringHelpersTest, NewAreasOfAGivenSize) {
  // The overloads that take a size return a new area and report the bytes in use through the last
  // argument, which counts the zero byte but not the fill.
  std::size_t used = 0;
  EXPECT_EQ(ByteStringHelpers::EncodeText(64, "abc", used), WithZeros(HexBytes("61 62 63"), 61));
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(ByteStringHelpers::EncodeText(4, "abc", used), HexBytes("61 62 63 00"));
  EXPECT_EQ(ByteStringHelpers::EncodeText(1, "", used), HexBytes("00"));
  EXPECT_EQ(used, 1u);
  EXPECT_THROW(ByteStringHelpers::EncodeText(3, "abc", used), InvalidArgumentError);
  EXPECT_EQ(ByteStringHelpers::Resize(5, HexBytes("01 02")), HexBytes("01 02 00 00 00"));
  EXPECT_THROW(ByteStringHelpers::Resize(1, HexBytes("01 02")), InvalidArgumentError);
  // A negative size has to end in InvalidArgumentError; converted to an unsigned size, -1 would
  // become an enormous count.
  EXPECT_THROW(ByteStringHelpers::Resize(-1, {}), InvalidArgumentError);
}

TEST(ByteStringHelpersTest, StructToBytesGivesTheRecordsFirstBytes) {
  const std::array<uint8_t, 5> record{1, 2, 3, 4, 5};
  EXPECT_EQ(ByteStringHelpers::StructToBytes(5, record), HexBytes("01 02 03 04 05"));
  EXPECT_EQ(ByteStringHelpers::StructToBytes(3, record), HexBytes("01 02 03"));
}

TEST(ByteStringHelpersTest, BytesToStructReadsMissingBytesAsZeroAndDropsExtraOnes) {
  // The extra parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ((ByteStringHelpers::BytesToStruct<4>(HexBytes("01 02"))), (std::array<uint8_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ((ByteStringHelpers::BytesToStruct<2>(HexBytes("01 02 03"))), (std::array<uint8_t, 2>{1, 2}));
}

TEST(ByteCursorTest, ReaderAsksBeforeItTakes) {
  const auto bytes = HexBytes("01 02 03");
  ByteReader in(bytes);
  EXPECT_EQ(in.U16(), 0x0201);
  // One byte is left and two are needed. The position stays at 2, which is why the U8 below still
  // gets the 3.
  EXPECT_THROW(in.U16(), EndOfDataError);
  EXPECT_EQ(in.Position(), 2u) << "a refused read takes nothing";
  EXPECT_EQ(in.U8(), 3);
  EXPECT_THROW(in.U8(), EndOfDataError);
  EXPECT_THROW(in.Bytes(1), EndOfDataError);
}

TEST(ByteCursorTest, IntegersAndGuidsAreLittleEndian) {
  const Guid id{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  // The first three GUID fields are byte-swapped (0x00112233 becomes 33 22 11 00) while its last
  // eight bytes keep their order. After these 16 bytes come -2 in 4 bytes and the 64-bit value in
  // 8.
  const auto expected = HexBytes("33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF  FE FF FF FF  08 07 06 05 04 03 02 01");
  std::vector<uint8_t> out(expected.size());
  ByteWriter w(out);
  w.WriteGuid(id);
  w.I32(-2);
  w.U64(0x0102030405060708ull);
  EXPECT_EQ(out, expected);
  // The buffer was sized for exactly 16 + 4 + 8 = 28 bytes, so one more byte has no room and is
  // refused.
  EXPECT_THROW(w.U8(0), InvalidArgumentError);

  ByteReader in(expected);
  EXPECT_EQ(in.ReadGuid(), id);
  EXPECT_EQ(in.I32(), -2);
  EXPECT_EQ(in.U64(), 0x0102030405060708ull);
}

}  // namespace
}  // namespace korvi
