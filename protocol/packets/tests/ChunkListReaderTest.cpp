/*
 * Checks how ChunkListReader joins a run of chunks, each a length byte from 1 to 240 followed by
 * that many bytes. Two tables drive Read, which fills a vector, and ReadInto, which fills a
 * caller's buffer up to a maximum. Both expect reading to end before the first chunk that cannot
 * be taken whole, and outputs to stay untouched when nothing is consumed.
 */
#include "protocol/packets/ChunkListReader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

using Bytes = std::vector<uint8_t>;

struct ReadCase {
  const char* name;
  Bytes source;
  std::size_t offset;
  bool keepLengthBytes;
  // Counted from the offset and including length bytes even when they are dropped: chunks of 3, 2
  // and 1 bytes consume 9 but join to 6.
  std::size_t consumed;
  Bytes joined;  // only checked when consumed > 0
};

TEST(ChunkListReaderTest, ReadJoinsTheCompleteChunksAtTheOffset) {
  const ReadCase cases[] = {
      {"three chunks", {3, 'a', 'b', 'c', 2, 'd', 'e', 1, 'f'}, 0, false, 9, {'a', 'b', 'c', 'd', 'e', 'f'}},
      {"length bytes kept", {2, 'a', 'b', 1, 'c'}, 0, true, 5, {2, 'a', 'b', 1, 'c'}},
      {"stops at a zero byte", {2, 'a', 'b', 0, 'c'}, 0, false, 3, {'a', 'b'}},
      {"offset on the zero byte", {2, 'a', 'b', 0, 'c'}, 3, false, 0, {}},
      {"incomplete chunk", {5, 'a', 'b'}, 0, false, 0, {}},
      {"complete then incomplete", {3, 'a', 'b', 'c', 2, 'd'}, 0, false, 4, {'a', 'b', 'c'}},
      {"stops at a message", {1, 'z', 0x00, 0x01, 0x0D, 1, 'y'}, 0, false, 2, {'z'}},
      {"first byte above 240", {0xF1, 0x00}, 0, false, 0, {}},
      {"offset at the end", {1, 'a'}, 2, false, 0, {}},
      {"offset past the end", {1, 'a'}, 7, false, 0, {}},
      {"empty source", {}, 0, false, 0, {}},
      {"starts mid-source", {9, 1, 'q', 1, 'r'}, 1, false, 4, {'q', 'r'}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker byte shows both outcomes: replaced on success, not appended to, and still there
    // when nothing is consumed.
    Bytes joined = {0xEE};
    EXPECT_EQ(ChunkListReader::Read(c.source, c.offset, joined, c.keepLengthBytes), c.consumed);
    if (c.consumed > 0) {
      EXPECT_EQ(joined, c.joined);
    } else {
      EXPECT_EQ(joined, Bytes{0xEE}) << "joined must be left as it was";
    }
  }
}

TEST(ChunkListReaderTest, ReadTakesTheLargestChunk) {
  Bytes source(241);
  source[0] = 240;
  // Fills in 1 to 240, all different, so a shifted or lost byte would show.
  std::iota(source.begin() + 1, source.end(), uint8_t{1});
  Bytes joined;
  EXPECT_EQ(ChunkListReader::Read(source, 0, joined, false), 241u);
  EXPECT_EQ(joined, Bytes(source.begin() + 1, source.end()));
}

struct ReadIntoCase {
  const char* name;
  Bytes source;
  std::size_t maximum;
  bool keepLengthBytes;
  std::size_t consumed;
  Bytes written;
};

// A further chunk needs room for its length byte even when that byte is dropped. With 2 bytes
// already joined, a second chunk of 2 needs 2 + 1 + 2 = 5, so a maximum of 4 stops before it and 5
// takes it.
TEST(ChunkListReaderTest, ReadIntoStopsBeforeTheMaximum) {
  const ReadIntoCase cases[] = {
      {"second chunk would pass the maximum", {2, 'a', 'b', 2, 'c', 'd'}, 4, false, 3, {'a', 'b'}},
      {"both chunks fit", {2, 'a', 'b', 2, 'c', 'd'}, 5, false, 6, {'a', 'b', 'c', 'd'}},
      {"length bytes count when kept", {2, 'a', 'b', 2, 'c', 'd'}, 5, true, 3, {2, 'a', 'b'}},
      {"kept, both fit", {2, 'a', 'b', 2, 'c', 'd'}, 6, true, 6, {2, 'a', 'b', 2, 'c', 'd'}},
      {"first chunk too big", {3, 'a', 'b', 'c'}, 2, false, 0, {}},
  };
  for (const ReadIntoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes destination(8, 0xEE);
    std::size_t written = 99;
    EXPECT_EQ(ChunkListReader::ReadInto(c.source, 0, destination, c.maximum, written, c.keepLengthBytes), c.consumed);
    if (c.consumed == 0) {
      EXPECT_EQ(written, 99u) << "written must be left as it was";
      EXPECT_EQ(destination, Bytes(8, 0xEE));
      // The checks below index destination by written, which is still 99 here, far past its 8
      // bytes.
      continue;
    }
    ASSERT_EQ(written, c.written.size());
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + static_cast<std::ptrdiff_t>(written)), c.written);
    EXPECT_EQ(destination[written], 0xEE) << "nothing written past the joined bytes";
  }
}

// The two joined bytes would fit the destination, yet the call must throw: the maximum of 3 is
// compared with the buffer size of 2, not with what the source holds.
TEST(ChunkListReaderTest, ReadIntoRefusesAMaximumLargerThanTheDestination) {
  const Bytes source = {2, 'a', 'b'};
  Bytes destination(2);
  std::size_t written = 0;
  EXPECT_THROW(ChunkListReader::ReadInto(source, 0, destination, 3, written, false), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
