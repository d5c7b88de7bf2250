/*
 * Tests the compressor and the decompressor separately, each against zlib's own one-shot
 * functions, so a mistake shared by both classes cannot cancel itself out. Deflated makes input
 * for the decompressor, Inflated checks the compressor's output, and Joined flattens the array
 * list that Decompress fills. The cases centre on the edges of the 4096-byte step, streams split
 * or joined across calls, corrupt data and the output limit.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/ZlibCompressor.h"
#include "remotecontrol/compression/ZlibDecompressor.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size; compress then overwrites size with the real length,
  // to which the buffer is cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

std::vector<uint8_t> Inflated(const std::vector<uint8_t>& data, std::size_t expected) {
  // The spare byte lets output that is one byte too long show up in the comparison, and keeps the
  // buffer non-empty when nothing is expected.
  std::vector<uint8_t> out(expected + 1);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& arrays, std::size_t total) {
  std::vector<uint8_t> all;
  for (const auto& a : arrays) all.insert(all.end(), a.begin(), a.end());
  // Cuts off the unused tail of the last array and whatever an earlier call left in the arrays
  // beyond it.
  all.resize(total);
  return all;
}

TEST(ZlibCompressorTest, NoDataStillWritesHeaderAndTrailer) {
  ZlibCompressor compressor(6);
  CaptureStream out;
  compressor.Compress({}, out);
  EXPECT_EQ(out.Written().size(), 8u);  // 2-byte header, empty final block, 4-byte checksum
  EXPECT_TRUE(Inflated(out.Written(), 0).empty());
}

TEST(ZlibCompressorTest, EachCallWritesOneCompleteStream) {
  ZlibCompressor compressor(9);
  const std::vector<uint8_t> first = CountingBytes(20000);
  const std::vector<uint8_t> second = CountingBytes(300, 7);
  CaptureStream out1, out2;
  compressor.Compress(first, out1);
  // Decodes on its own only because Compress resets the codec after finishing the first stream.
  compressor.Compress(second, out2);
  EXPECT_EQ(Inflated(out1.Written(), first.size()), first);
  EXPECT_EQ(Inflated(out2.Written(), second.size()), second);
}

// 42 is outside zlib's levels, so deflateInit fails and the constructor throws.
TEST(ZlibCompressorTest, RefusesAnUnknownLevel) { EXPECT_THROW(ZlibCompressor(42), KorviError); }

TEST(ZlibDecompressorTest, TenThousandBytesFillThreeArrays) {
  const std::vector<uint8_t> data = CountingBytes(10000);
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  EXPECT_EQ(decompressor.Decompress(Deflated(data), arrays), 10000);
  ASSERT_EQ(arrays.size(), 3u);
  // 10000 is 4096 + 4096 + 1808: the third array keeps its full size, and only the returned total
  // tells where the data ends.
  for (const auto& a : arrays) EXPECT_EQ(a.size(), 4096u);
  EXPECT_EQ(Joined(arrays, 10000), data);
}

TEST(ZlibDecompressorTest, ArraysAreReusedFromTheFirstOnEachCall) {
  const std::vector<uint8_t> data = CountingBytes(9000, 3);
  const std::vector<uint8_t> stream = Deflated(data);
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  const std::size_t half = stream.size() / 2;
  const int32_t first = decompressor.Decompress(std::span(stream).first(half), arrays);
  // Copied out now, because the second call writes from the first array again while the codec
  // carries on in mid-stream.
  const std::vector<uint8_t> firstPart = Joined(arrays, static_cast<std::size_t>(first));
  const std::size_t kept = arrays.size();
  const int32_t second = decompressor.Decompress(std::span(stream).subspan(half), arrays);
  EXPECT_EQ(first + second, 9000);
  // 9000 bytes need at most three arrays (4096 + 4096 + 808), so the second call may not grow the
  // list past that or past what the first call left.
  EXPECT_LE(arrays.size(), std::max<std::size_t>(kept, 3));
  std::vector<uint8_t> all = firstPart;
  const std::vector<uint8_t> secondPart = Joined(arrays, static_cast<std::size_t>(second));
  all.insert(all.end(), secondPart.begin(), secondPart.end());
  EXPECT_EQ(all, data);
}

TEST(ZlibDecompressorTest, OutputThatExactlyFillsAnArrayIsNotAnError) {
  // The first array is exactly full when the data ends, so the loop takes one more step into a
  // second array. That step yields no bytes and must end the loop quietly.
  const std::vector<uint8_t> data = CountingBytes(4096);
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  EXPECT_EQ(decompressor.Decompress(Deflated(data), arrays), 4096);
  EXPECT_EQ(Joined(arrays, 4096), data);
}

TEST(ZlibDecompressorTest, ByteByByteInputGivesTheSameBytes) {
  const std::vector<uint8_t> data = CountingBytes(5000);
  const std::vector<uint8_t> stream = Deflated(data);
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  std::vector<uint8_t> all;
  for (uint8_t byte : stream) {
    // Some calls produce nothing, such as those for the two header bytes; n is then 0 and Joined
    // returns an empty part.
    const int32_t n = decompressor.Decompress(std::span(&byte, 1), arrays);
    const auto part = Joined(arrays, static_cast<std::size_t>(n));
    all.insert(all.end(), part.begin(), part.end());
  }
  EXPECT_EQ(all, data);
}

TEST(ZlibDecompressorTest, ConcatenatedStreamsBothInflate) {
  std::vector<uint8_t> stream = Deflated(HexBytes("01 02 03"));
  const auto second = Deflated(HexBytes("04 05"));
  stream.insert(stream.end(), second.begin(), second.end());
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  // Step restarts the codec after the first trailer within the same call, and the 3 + 2 bytes land
  // side by side in one array.
  EXPECT_EQ(decompressor.Decompress(stream, arrays), 5);
  EXPECT_EQ(Joined(arrays, 5), HexBytes("01 02 03 04 05"));
}

TEST(ZlibDecompressorTest, CorruptDataFailsNamingTheResult) {
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  try {
    // 78 9C is a valid zlib header. The FF after it announces block type 3, which deflate
    // reserves, so inflate returns Z_DATA_ERROR (-3).
    decompressor.Decompress(HexBytes("78 9C FF FF FF FF"), arrays);
    FAIL();
  } catch (const KorviError& e) {
    EXPECT_NE(std::string(e.what()).find("(-3)"), std::string::npos) << e.what();
  }
}

TEST(ZlibDecompressorTest, ABombIsRefusedAtTheLimit) {
  // One step more than the limit allows.
  const std::vector<uint8_t> zeros(static_cast<std::size_t>(ZlibDecompressor::kMaxInflatedBytesPerCall) + 4096);
  const std::vector<uint8_t> bomb = Deflated(zeros);
  ZlibDecompressor decompressor(0);
  std::vector<std::vector<uint8_t>> arrays;
  EXPECT_THROW(decompressor.Decompress(bomb, arrays), KorviError);
  // The limit fills 16384 arrays. The step into the next one crosses it and throws, so one array
  // beyond the limit is allowed for here.
  EXPECT_LE(arrays.size() * ZlibDecompressor::kStepBytes,
            static_cast<std::size_t>(ZlibDecompressor::kMaxInflatedBytesPerCall) + ZlibDecompressor::kStepBytes);
}

TEST(ZlibDecompressorTest, ToStreamWritesEveryPieceAndReturnsTheTotal) {
  const std::vector<uint8_t> data = CountingBytes(10000, 9);
  ZlibDecompressor decompressor(0);
  CaptureStream out;
  // The pieces come through step_ as 4096, 4096 and 1808 bytes.
  EXPECT_EQ(decompressor.DecompressToStream(Deflated(data), out), 10000);
  EXPECT_EQ(out.Written(), data);
}

TEST(ZlibDecompressorTest, ToStreamAcrossCallsKeepsTheStream) {
  const std::vector<uint8_t> data = CountingBytes(7000, 1);
  const std::vector<uint8_t> stream = Deflated(data);
  ZlibDecompressor decompressor(5);
  EXPECT_EQ(decompressor.Level(), 5);
  CaptureStream out;
  int32_t total = 0;
  for (std::size_t at = 0; at < stream.size(); at += 100) {
    // Each call also runs its Z_FINISH pass, even with the stream still incomplete; that must
    // neither fail nor disturb the state the next slice relies on. The min shortens the last
    // slice.
    total += decompressor.DecompressToStream(std::span(stream).subspan(at, std::min<std::size_t>(100, stream.size() - at)), out);
  }
  EXPECT_EQ(total, 7000);
  EXPECT_EQ(out.Written(), data);
}

}  // namespace
}  // namespace korvi
