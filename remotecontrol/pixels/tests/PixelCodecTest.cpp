/*
 * Pins the byte layouts used when host pixels are read, converted and written. Writers made by the
 * factory are first compared with literal bytes for single pixels; the row conversion is then
 * compared with that single-pixel path, and the rectangle conversion with literal bytes around its
 * padding. The other tests fix how readers assemble and swap values, how both sides refuse offsets
 * outside the buffer, and how Hextile positions and sizes pack into nibbles.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/pixels/ByteOrder.h"
#include "remotecontrol/pixels/HextileNibbles.h"
#include "remotecontrol/pixels/PixelReader.h"
#include "remotecontrol/pixels/PixelWriterFactory.h"

namespace korvi {
namespace {

std::vector<uint8_t> Written(PixelFormatCode format, uint32_t value) {
  const auto writer = PixelWriterFactory::Create(format);
  // Sized to exactly one pixel, so comparing the result also checks BytesPerPixel: format 3 must
  // give three bytes.
  std::vector<uint8_t> out(static_cast<std::size_t>(writer->BytesPerPixel()));
  writer->WritePixel(value, out, 0);
  return out;
}

TEST(PixelWriterFactoryTest, EachFormatWritesItsByteOrder) {
  struct Case {
    PixelFormatCode format;
    std::vector<uint8_t> bytes;
  };
  // The three bytes of 0x123456 differ, so a swapped pair shows. The two-byte formats keep only
  // the low 16 bits, 0x3456. Adding 0x10000000 reverses the bytes of 1, 4 and 9 but leaves those
  // of 3 and 8 as they are.
  const Case cases[] = {
      {0x10000004, {0x00, 0x12, 0x34, 0x56}},
      {4, {0x56, 0x34, 0x12, 0x00}},
      {1, {0x56, 0x34}},
      {2, {0x56, 0x34}},
      {0x10000001, {0x34, 0x56}},
      {3, {0x56, 0x34, 0x12}},
      {0x10000003, {0x56, 0x34, 0x12}},
      {8, {0x00, 0x12, 0x34, 0x56}},
      {0x10000008, {0x00, 0x12, 0x34, 0x56}},
      // The bitmap's opaque word: alpha 255 whatever the value's top byte.
      {9, {0x56, 0x34, 0x12, 0xFF}},
      {0x10000009, {0xFF, 0x12, 0x34, 0x56}},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.format, 0x123456), c.bytes) << std::hex << c.format;
  EXPECT_EQ(Written(9, 0x00123456), Written(9, 0x7F123456)) << "the host's top byte never shows through";
}

TEST(PixelWriterFactoryTest, UnknownWriterNumbersFail) {
  for (PixelFormatCode format : {0, 5, 6, 7, 10, 0x10000005, 0x10000000}) {
    EXPECT_THROW(PixelWriterFactory::Create(format), InvalidArgumentError) << format;
  }
}

TEST(PixelWriterTest, XrgbWriterWithoutFlagKeepsLowByteFirst) {
  PixelWriterXrgb32 writer;
  EXPECT_TRUE(writer.ByteOrderFlag());
  // Clearing the flag reverses only the three colour bytes; the zero byte stays in front, unlike
  // format 4, which puts it last.
  writer.SetByteOrderFlag(false);
  std::vector<uint8_t> out(4);
  writer.WritePixel(0x123456, out, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x56, 0x34, 0x12}));
}

TEST(PixelWriterTest, WritePastTheEndIsRefusedAndWritesNothing) {
  PixelWriter32 writer;
  std::vector<uint8_t> out(6, 0xEE);
  // Four bytes at offset 3 would end at 7 in a buffer of 6.
  EXPECT_THROW(writer.WritePixel(1, out, 3), InvalidArgumentError);
  // SIZE_MAX + 4 wraps round to 3, so a bounds check that simply adds the pixel size to the offset
  // would let this through.
  EXPECT_THROW(writer.WritePixel(1, out, SIZE_MAX), InvalidArgumentError);
  EXPECT_EQ(out, std::vector<uint8_t>(6, 0xEE));
}

TEST(PixelWriterTest, ConvertRowMatchesWritePixelForEveryReaderSizeAndLength) {
  // Lengths 0 to 9 reach every path of the row loops: four, two and one pixel at a time.
  std::vector<uint8_t> host(36);
  // 36 bytes hold nine pixels of the widest reader, the longest row tried. The pattern makes
  // neighbouring bytes differ, so a misplaced byte changes the result.
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(0x11 * (i % 15) + i);
  const PixelReader16 r16;
  const PixelReader24 r24;
  const PixelReader32 r32;
  const IPixelReader* readers[] = {&r16, &r24, &r32};
  for (PixelFormatCode format : {1, 0x10000001, 3, 4, 0x10000004, 8, 0x10000008, 9, 0x10000009}) {
    const auto writer = PixelWriterFactory::Create(format);
    for (const IPixelReader* reader : readers) {
      const auto rb = static_cast<std::size_t>(reader->BytesPerPixel());
      const auto wb = static_cast<std::size_t>(writer->BytesPerPixel());
      for (std::size_t count = 0; count <= 9; ++count) {
        // The extra byte is a guard: ConvertRow gets bare pointers and no buffer size, so a write
        // one byte too far shows up as a changed 0xEE. It also keeps the buffers non-empty at
        // count 0.
        std::vector<uint8_t> rowWise(count * wb + 1, 0xEE), pixelWise(count * wb + 1, 0xEE);
        writer->ConvertRow(reader->BytesPerPixel(), host.data(), rowWise.data(), count);
        for (std::size_t i = 0; i < count; ++i) writer->WritePixel(reader->ReadPixel(host, i * rb), pixelWise, i * wb);
        EXPECT_EQ(rowWise, pixelWise) << format << " from " << rb << " x " << count;
      }
    }
  }
}

TEST(PixelWriterTest, ConvertRectKeepsToItsStrides) {
  const auto writer = PixelWriterFactory::Create(0x10000004);
  // Two pixels fill 8 bytes of a 12-byte stride. The 0xFF bytes between the source rows must not
  // reach the output, and the 0xEE bytes after each output row must survive. The source stops
  // right after its last pixel, with no padding there to read.
  const std::vector<uint8_t> host = {1, 2, 3, 0, 4, 5, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 8, 9, 0, 10, 11, 12, 0};
  std::vector<uint8_t> out(2 * 12, 0xEE);
  writer->ConvertRect(4, host.data(), 12, out.data(), 12, 2, 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 3, 2, 1, 0, 6, 5, 4, 0xEE, 0xEE, 0xEE, 0xEE,
                                       0, 9, 8, 7, 0, 12, 11, 10, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(PixelReaderTest, ReadsLittleEndianAndSwapsWhereItCan) {
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(PixelReader16().ReadPixel(bytes, 0), 0x2211u);
  // Offset 1 makes the three-byte read end exactly at the end of the data, which is still allowed.
  EXPECT_EQ(PixelReader24().ReadPixel(bytes, 1), 0x443322u);
  EXPECT_EQ(PixelReader32().ReadPixel(bytes, 0), 0x44332211u);
  EXPECT_EQ(PixelReader16().AdjustPixel(0x2211, true), 0x1122u);
  // A 24-bit value comes back unchanged even when a swap is asked for.
  EXPECT_EQ(PixelReader24().AdjustPixel(0x332211, true), 0x332211u);
  EXPECT_EQ(PixelReader32().AdjustPixel(0x44332211, true), 0x11223344u);
  EXPECT_EQ(PixelReader32().AdjustPixel(0x44332211, false), 0x44332211u);
}

TEST(PixelReaderTest, PixelPastTheEndIsAnEndOfData) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_THROW(PixelReader32().ReadPixel(bytes, 0), EndOfDataError);
  EXPECT_THROW(PixelReader16().ReadPixel(bytes, 2), EndOfDataError);
  // SIZE_MAX + 2 wraps round to 1, so the offset has to be checked without relying on that sum.
  EXPECT_THROW(PixelReader16().ReadPixel(bytes, SIZE_MAX), EndOfDataError);
}

TEST(ByteOrderTest, Swaps) {
  EXPECT_EQ(byte_order::Swap16(0x1234), 0x3412);
  EXPECT_EQ(byte_order::Swap32(0x12345678u), 0x78563412u);
}

TEST(HextileNibblesTest, PackAndUnpack) {
  using namespace hextile_nibbles;
  EXPECT_EQ(UnpackX(0x12), 1);
  EXPECT_EQ(UnpackY(0x12), 2);
  // Sizes are stored less one: 0x34 holds 3 and 4, which stand for 4 wide and 5 high. That lets
  // 0xFF describe a full 16 x 16 tile, while a size of zero has no encoding.
  EXPECT_EQ(UnpackW(0x34), 4);
  EXPECT_EQ(UnpackH(0x34), 5);
  EXPECT_EQ(PackXY(1, 2), 0x12);
  EXPECT_EQ(PackWH(4, 5), 0x34);
  EXPECT_EQ(UnpackW(0xFF), 16);
  EXPECT_EQ(PackWH(16, 16), 0xFF);
}

}  // namespace
}  // namespace korvi
