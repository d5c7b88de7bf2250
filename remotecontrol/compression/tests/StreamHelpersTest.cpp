/*
 * Checks the helpers around the host stream: the pipe that reports its read position and can end
 * with a failure, the record reader, and the stream exception. The pipe tests write first and then
 * read on the same thread, so the bytes or the failure are already waiting when a read begins. The
 * reader tests use an in-memory stream whose block size can be set, to show that results do not
 * depend on how the bytes are cut.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/compression/RecordReader.h"
#include "testsupport/HexBytes.h"
#include "testsupport/MemoryReadStream.h"

namespace korvi {
namespace {

// Keeps the reported positions in order, so a test can compare the whole history.
struct Positions : IStreamProgress {
  void ReportPosition(int64_t position) override { seen.push_back(position); }
  std::vector<int64_t> seen;
};

TEST(ProgressStreamTest, ReadsWithoutASink) {
  ProgressStream pipe;
  EXPECT_EQ(pipe.Capacity(), kPipeRingBytes);
  pipe.Write(HexBytes("01 02 03"));
  std::vector<uint8_t> buffer(8);
  // The pipe returns the 3 bytes it holds instead of waiting to fill all 8.
  EXPECT_EQ(pipe.Read(buffer), 3u);
}

TEST(ProgressStreamTest, ReportsTheReadPositionAfterEveryRead) {
  ProgressStream pipe(16);
  auto sink = std::make_shared<Positions>();
  pipe.SetProgressSink(sink);
  pipe.Write(CountingBytes(10));
  std::vector<uint8_t> buffer(4);
  pipe.Read(buffer);
  pipe.Read(buffer);
  // The inherited offset-and-count overload must report too. Positions add up: 4, 8, then 10 after
  // these last 2 bytes.
  pipe.Read(buffer, 0, 2);
  EXPECT_EQ(sink->seen, (std::vector<int64_t>{4, 8, 10}));
  pipe.ClearProgressSink();
  pipe.Write(CountingBytes(2));
  pipe.Read(buffer);
  // Still 3 entries: the read after clearing reported nothing.
  EXPECT_EQ(sink->seen.size(), 3u);
}

TEST(ProgressStreamTest, ASecondSinkIsRefusedAndTheFirstStays) {
  ProgressStream pipe;
  auto first = std::make_shared<Positions>();
  pipe.SetProgressSink(first);
  EXPECT_THROW(pipe.SetProgressSink(std::make_shared<Positions>()), InvalidOperationError);
  // This byte's position must reach the first sink, which shows that the refused call left it in
  // place.
  pipe.Write(CountingBytes(1));
  std::vector<uint8_t> buffer(1);
  pipe.Read(buffer);
  EXPECT_EQ(first->seen, std::vector<int64_t>{1});
}

struct SixteenBytes {
  static constexpr std::size_t kBytes = 16;
  uint32_t a, b, c, d;
  // Braced initialisers run from left to right, so the fields take the bytes in stream order;
  // ordinary call arguments would give no such guarantee.
  static SixteenBytes Decode(ByteReader& in) { return {in.U32(), in.U32(), in.U32(), in.U32()}; }
};

TEST(ProgressStreamTest, AStreamEndedWithAFailureGivesItsBytesThenTheFirstFailure) {
  ProgressStream stream(16);
  stream.Write(std::vector<uint8_t>{1, 2, 3});
  stream.EndWith(std::make_exception_ptr(KorviError("the data does not inflate")));
  stream.EndWith(std::make_exception_ptr(TimeoutError("a later failure")));
  std::vector<uint8_t> buffer(8);
  ASSERT_EQ(stream.Read(buffer), 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
  // Two rounds, because the failure must stay in place after the first read that meets it.
  for (int read = 0; read < 2; ++read) {
    try {
      stream.Read(buffer);
      ADD_FAILURE() << "no failure";
    } catch (const TimeoutError&) {
      ADD_FAILURE() << "the later failure";
    } catch (const KorviError& e) {
      EXPECT_NE(std::string(e.what()).find("the data does not inflate"), std::string::npos) << e.what();
    }
  }
  // A read of nothing is not the end.
  EXPECT_EQ(stream.Read(std::span<uint8_t>()), 0u);
}

TEST(RecordReaderTest, ARecordCutShortIsAnEndOfData) {
  // Four bytes short of the 16-byte record.
  MemoryReadStream stream(CountingBytes(12));
  RecordReader reader(stream);
  EXPECT_THROW(reader.ReadStruct<SixteenBytes>(), EndOfDataError);
}

TEST(RecordReaderTest, FieldsAreLittleEndianWhateverTheReadSizes) {
  // Of the 20 bytes, 16 make the record, AB CD the 16-bit value and EF the single byte. The lone
  // 01 left over is too short for the last ReadUInt16.
  const auto bytes = HexBytes("01 00 00 00 02 01 00 00 FF FF FF FF 78 56 34 12 AB CD EF 01");
  for (std::size_t block : {1u, 2u, 3u, 5u, 16u, 64u}) {
    MemoryReadStream stream(bytes, {block});
    RecordReader reader(stream);
    const auto record = reader.ReadStruct<SixteenBytes>();
    EXPECT_EQ(record.a, 1u);
    EXPECT_EQ(record.b, 0x102u);
    EXPECT_EQ(record.c, 0xFFFFFFFFu);
    EXPECT_EQ(record.d, 0x12345678u);
    EXPECT_EQ(reader.ReadUInt16(), 0xCDABu);
    EXPECT_EQ(reader.ReadByte(), 0xEFu);
    EXPECT_THROW(reader.ReadUInt16(), EndOfDataError);
  }
}

TEST(RecordReaderTest, SkipReadsAcrossBlocksAndFailsAtTheEnd) {
  MemoryReadStream stream(CountingBytes(1000), {7});
  RecordReader reader(stream);
  reader.Skip(999);
  // The byte at index 999 has the value 999 % 256 = 231. Reading it empties the stream, so
  // skipping even one more byte fails.
  EXPECT_EQ(reader.ReadByte(), static_cast<uint8_t>(999 % 256));
  EXPECT_THROW(reader.Skip(1), EndOfDataError);
}

TEST(RecordReaderTest, EnsureLengthComparesBothWays) {
  EXPECT_NO_THROW(EnsureLength(std::size_t{4}, std::size_t{4}));
  EXPECT_THROW(EnsureLength(std::size_t{3}, std::size_t{4}), EndOfDataError);
  // The int64_t overload; a surplus fails just as a shortage does.
  EXPECT_THROW(EnsureLength(int64_t{5}, int64_t{4}), EndOfDataError);
}

TEST(HostStreamExceptionTest, CarriesValueOneAndItsDetail) {
  const HostStreamException plain;
  const HostStreamException detailed("type 7");
  EXPECT_EQ(plain.HResult(), 1);
  EXPECT_EQ(detailed.HResult(), 1);
  EXPECT_STREQ(plain.what(), "The host stream is not valid.");
  // A detail replaces the closing full stop with a colon and its text; the result value stays 1.
  EXPECT_STREQ(detailed.what(), "The host stream is not valid: type 7");
}

}  // namespace
}  // namespace korvi
