/*
 * Checks how a buffer of typed records lays out, finds, replaces and refuses data. A record is a
 * two-byte type and a two-byte value length, both low byte first, then the value bytes, with no
 * padding before the next record. The tests build buffers with the adders or from raw bytes, then
 * compare Data() or read values back through the getters. Malformed input has its own table,
 * because a cut header and a value that runs past the end fail at different moments.
 */
#include "foundation/records/AttributeBuffer.h"

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

using Bytes = std::vector<uint8_t>;

// The outputs start at 7, 5 and "old" so that the checks prove a failed lookup clears them instead
// of leaving the caller's earlier value in place.
TEST(AttributeBufferTest, EmptyBufferHasNothing) {
  const AttributeBuffer buffer;
  EXPECT_EQ(buffer.Count(), 0);
  int32_t length = 7;
  EXPECT_EQ(buffer.FindValueOffset(1, length), -1);
  EXPECT_EQ(length, 0);
  int32_t i = 5;
  EXPECT_FALSE(buffer.TryGetInt32(1, i));
  EXPECT_EQ(i, 0);
  std::string text = "old";
  EXPECT_FALSE(buffer.TryGetText(1, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(buffer.Contains(1));
}

TEST(AttributeBufferTest, AddersWriteTheWireLayout) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*add)(AttributeBuffer&);
    Bytes bytes;
  };
  // Type 0x0102 comes out as 02 01 and 0xA1B2C3D4 as D4 C3 B2 A1, which pins the byte order
  // whatever machine runs the test. A true bool is stored as the int32 -1, four 0xFF bytes. The
  // text length counts bytes, not characters: "h\xC3\xA9" is two characters in UTF-8 but has
  // length 3.
  const Case cases[] = {
      {"int32", [](AttributeBuffer& b) { b.AddInt32(3, 7); }, {0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00}},
      {"uint32", [](AttributeBuffer& b) { b.AddUInt32(0x0102, 0xA1B2C3D4); },
       {0x02, 0x01, 0x04, 0x00, 0xD4, 0xC3, 0xB2, 0xA1}},
      {"bool true", [](AttributeBuffer& b) { b.AddBool(9, true); }, {0x09, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"bool false", [](AttributeBuffer& b) { b.AddBool(9, false); }, {0x09, 0x00, 0x04, 0x00, 0, 0, 0, 0}},
      {"int64", [](AttributeBuffer& b) { b.AddInt64(1, -2); },
       {0x01, 0x00, 0x08, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"text", [](AttributeBuffer& b) { b.AddText(5, "h\xC3\xA9"); }, {0x05, 0x00, 0x03, 0x00, 'h', 0xC3, 0xA9}},
      {"empty text", [](AttributeBuffer& b) { b.AddText(5, ""); }, {0x05, 0x00, 0x00, 0x00}},
      {"two records", [](AttributeBuffer& b) { b.AddBytes(1, Bytes{0xAA}), b.AddBytes(2, Bytes{}); },
       {0x01, 0x00, 0x01, 0x00, 0xAA, 0x02, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    AttributeBuffer buffer;
    c.add(buffer);
    EXPECT_EQ(buffer.Data(), c.bytes) << c.name;
  }
}

// The values sit at the edges where a wrong width or sign would show: 0xFFFFFFFE does not fit a
// signed 32-bit number, and INT64_MIN needs all eight bytes.
TEST(AttributeBufferTest, TypedValuesReadBack) {
  AttributeBuffer buffer;
  buffer.AddInt32(1, -5);
  buffer.AddUInt32(2, 0xFFFFFFFE);
  buffer.AddBool(3, true);
  buffer.AddInt64(4, INT64_MIN);
  buffer.AddText(5, "text");
  buffer.AddBytes(6, Bytes{1, 2, 3});
  EXPECT_EQ(buffer.Count(), 6);

  int32_t i = 0;
  uint32_t u = 0;
  bool b = false;
  int64_t l = 0;
  std::string t;
  Bytes bytes;
  ASSERT_TRUE(buffer.TryGetInt32(1, i));
  EXPECT_EQ(i, -5);
  ASSERT_TRUE(buffer.TryGetUInt32(2, u));
  EXPECT_EQ(u, 0xFFFFFFFEu);
  ASSERT_TRUE(buffer.TryGetBool(3, b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(buffer.TryGetInt64(4, l));
  EXPECT_EQ(l, INT64_MIN);
  ASSERT_TRUE(buffer.TryGetText(5, t));
  EXPECT_EQ(t, "text");
  ASSERT_TRUE(buffer.TryGetBytes(6, bytes));
  EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
}

// A record of the right type but the wrong length counts as not found: the getter returns false
// and clears its output, neither reading part of the value nor throwing.
TEST(AttributeBufferTest, NumberGettersNeedTheirExactLength) {
  AttributeBuffer buffer;
  buffer.AddBytes(1, Bytes{1, 0, 0});        // 3 bytes
  buffer.AddBytes(2, Bytes{0, 0, 0, 0, 0});  // 5 bytes
  buffer.AddInt32(3, 1);                     // 4 bytes, too short for int64
  buffer.AddBytes(4, Bytes{0, 1, 0, 0});     // non-zero, not -1

  bool b = true;
  EXPECT_FALSE(buffer.TryGetBool(1, b));
  EXPECT_FALSE(b);
  int32_t i = 9;
  EXPECT_FALSE(buffer.TryGetInt32(2, i));
  EXPECT_EQ(i, 0);
  int64_t l = 9;
  EXPECT_FALSE(buffer.TryGetInt64(3, l));
  EXPECT_EQ(l, 0);
  // The bytes 0, 1, 0, 0 make 256. A bool is true for a non-zero number, so testing only the first
  // byte or comparing with -1 would wrongly give false here.
  ASSERT_TRUE(buffer.TryGetBool(4, b));
  EXPECT_TRUE(b);
}

// A setter removes the first record of its type and appends the new one, so it does not keep the
// record's place. With two records of type 7, a read after the set therefore finds "second", not
// the value just set.
TEST(AttributeBufferTest, SetterOnATypeThatOccursTwiceReplacesOnlyTheFirst) {
  AttributeBuffer buffer;
  buffer.AddText(7, "first");
  buffer.AddInt32(8, 1);
  buffer.AddText(7, "second");
  std::string text;
  ASSERT_TRUE(buffer.TryGetText(7, text));
  EXPECT_EQ(text, "first");

  buffer.SetText(7, "third");
  EXPECT_EQ(buffer.Count(), 3);
  ASSERT_TRUE(buffer.TryGetText(7, text));
  EXPECT_EQ(text, "second");
  // The new record went to the end, after the untouched int32 and "second".
  AttributeBuffer expected;
  expected.AddInt32(8, 1);
  expected.AddText(7, "second");
  expected.AddText(7, "third");
  EXPECT_EQ(buffer.Data(), expected.Data());
}

TEST(AttributeBufferTest, RemoveMovesTheTailDown) {
  AttributeBuffer buffer;
  buffer.AddInt32(1, 1);
  buffer.AddInt32(2, 2);
  buffer.AddInt32(3, 3);
  buffer.RemoveAttribute(2);
  // Removing a type that is not there must neither throw nor change the bytes.
  buffer.RemoveAttribute(99);
  AttributeBuffer expected;
  expected.AddInt32(1, 1);
  expected.AddInt32(3, 3);
  EXPECT_EQ(buffer.Data(), expected.Data());
}

TEST(AttributeBufferTest, NestedBufferIsACopy) {
  AttributeBuffer inner;
  inner.AddInt32(1, 42);
  inner.AddText(2, "x");
  AttributeBuffer outer;
  outer.AddAttributes(10, inner);

  AttributeBuffer read;
  ASSERT_TRUE(outer.TryGetAttributes(10, read));
  EXPECT_EQ(read.Data(), inner.Data());
  // The snapshot is taken before the change to the nested buffer, to show that a buffer read out
  // shares no storage with the one it came from.
  const Bytes before = outer.Data();
  read.SetInt32(1, 43);
  EXPECT_EQ(outer.Data(), before);
}

TEST(AttributeBufferTest, BufferAddedToItselfOrSetFromItsOwnBytesStaysWhole) {
  AttributeBuffer buffer;
  buffer.AddInt32(1, 5);
  const Bytes once = buffer.Data();
  // The source and the target are the same object here. The value must be the 8 bytes held before
  // the call, not bytes that already include the new header or that moved when the storage grew.
  buffer.AddAttributes(2, buffer);
  AttributeBuffer nested;
  ASSERT_TRUE(buffer.TryGetAttributes(2, nested));
  EXPECT_EQ(nested.Data(), once);

  // The span points into the buffer's own storage, which the setter changes while replacing record
  // 2. The expected value is the first four bytes, the header of record 1: type 1, length 4.
  buffer.SetBytes(2, std::span(buffer.Data()).subspan(0, 4));
  Bytes header;
  ASSERT_TRUE(buffer.TryGetBytes(2, header));
  EXPECT_EQ(header, (Bytes{0x01, 0x00, 0x04, 0x00}));

  const Bytes before = buffer.Data();
  // Before this call the buffer holds 8 bytes for record 1 and 4 + 4 for record 2. All 16 must
  // arrive in the new value, although record 1 is itself the one being replaced.
  buffer.SetAttributes(1, buffer);
  ASSERT_TRUE(buffer.TryGetAttributes(1, nested));
  EXPECT_EQ(nested.Data(), before);
}

TEST(AttributeBufferTest, ValueLongerThanTheLengthFieldIsRefused) {
  AttributeBuffer buffer;
  buffer.AddText(1, "keep");
  const Bytes before = buffer.Data();
  // The length field has 16 bits, so 65535 is the largest value it can describe. One byte more
  // must be refused before anything is written; otherwise the length would wrap and later records
  // would be misread.
  EXPECT_THROW(buffer.AddBytes(2, Bytes(AttributeBuffer::kMaxValueBytes + 1)), InvalidArgumentError);
  EXPECT_EQ(buffer.Data(), before);
  // A refused setter leaves the record it would have replaced.
  EXPECT_THROW(buffer.SetText(1, std::string(AttributeBuffer::kMaxValueBytes + 1, 'x')), InvalidArgumentError);
  EXPECT_EQ(buffer.Data(), before);
  buffer.AddBytes(2, Bytes(AttributeBuffer::kMaxValueBytes));
  int32_t length = 0;
  // The record "keep" takes 4 header bytes and 4 value bytes, so the second header starts at 8 and
  // its value at 12.
  EXPECT_EQ(buffer.FindValueOffset(2, length), 12);
  EXPECT_EQ(length, 0xFFFF);
}

TEST(AttributeBufferTest, AssignAndResizeCheckTheirArguments) {
  const Bytes source = {1, 2, 3, 4, 5};
  AttributeBuffer buffer;
  buffer.Assign(source, 1, 3);
  EXPECT_EQ(buffer.Data(), (Bytes{2, 3, 4}));
  // Offset 3 plus count 3 makes 6, one past the five source bytes. The refused calls must also
  // leave the earlier content alone, which the check after Resize shows: 2, 3, 4 are still there
  // and the growth is filled with zeros.
  EXPECT_THROW(buffer.Assign(source, 3, 3), InvalidArgumentError);
  EXPECT_THROW(buffer.Assign(source, -1, 1), InvalidArgumentError);
  EXPECT_THROW(buffer.Assign(source, 0, -1), InvalidArgumentError);
  EXPECT_THROW(buffer.Resize(-1), InvalidArgumentError);
  buffer.Resize(5);
  EXPECT_EQ(buffer.Data(), (Bytes{2, 3, 4, 0, 0}));
}

// Buffers as they may come from the peer.
struct MalformedCase {
  const char* name;
  Bytes bytes;
  int32_t count;
  bool searchThrows;  // looking for a type that is not there
  bool valueThrows;   // reading the value of type 1
};

// One to three bytes after the last whole record are a cut header: Count ignores them, but a
// search that reaches them throws. A whole header whose value runs past the end is still counted
// and can be searched past without an error; only reading that value throws. For example, length
// 0x10 with one byte behind it gives count 1.
const MalformedCase kMalformed[] = {
    {"record then nothing", {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB}, 1, false, false},
    {"record then two stray bytes", {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x05, 0x00}, 1, true, false},
    {"one stray byte", {0x01}, 0, true, true},
    {"three stray bytes", {0x01, 0x00, 0x00}, 0, true, true},
    {"length past the end", {0x01, 0x00, 0x10, 0x00, 0xAA}, 1, false, true},
    {"largest length on a bare header", {0x01, 0x00, 0xFF, 0xFF}, 1, false, true},
    {"second record cut in its value", {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 1, 2}, 2, false, true},
};

TEST(AttributeBufferTest, MalformedBuffersNeverReadPastTheEnd) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    const AttributeBuffer buffer(c.bytes);
    EXPECT_EQ(buffer.Count(), c.count);
    if (c.searchThrows) {
      EXPECT_THROW(buffer.Contains(0x7777), EndOfDataError);
    } else {
      EXPECT_FALSE(buffer.Contains(0x7777));
    }
    // Starts non-empty, so that the comparison below also shows the getter replaces the old
    // content instead of appending to it.
    Bytes bytes{9};
    std::string text;
    if (c.valueThrows) {
      EXPECT_THROW(buffer.TryGetBytes(1, bytes), EndOfDataError);
      EXPECT_THROW(buffer.TryGetText(1, text), EndOfDataError);
    } else {
      EXPECT_TRUE(buffer.TryGetBytes(1, bytes));
      EXPECT_EQ(bytes, (Bytes{0xAA, 0xBB}));
    }
  }
}

// The second header, at offset 5, claims 16 value bytes but only one follows. Removal must limit
// itself to what is there and cut the buffer back to 5 bytes.
TEST(AttributeBufferTest, RemovingARecordThatRunsPastTheEndKeepsTheRecordsBeforeIt) {
  const Bytes bytes = {0x02, 0x00, 0x01, 0x00, 0x77, 0x01, 0x00, 0x10, 0x00, 0xAA};
  AttributeBuffer buffer(bytes);
  buffer.RemoveAttribute(1);
  EXPECT_EQ(buffer.Data(), (Bytes{0x02, 0x00, 0x01, 0x00, 0x77}));
}

// A successful call moves the position to the next header, 0 + 4 + 1 = 5. There only two bytes are
// left, so the walk ends with false and reset outputs instead of the exception a search would
// throw.
TEST(AttributeBufferTest, HeaderWalkStopsAtACutHeader) {
  const AttributeBuffer buffer(Bytes{0x01, 0x00, 0x01, 0x00, 0xAA, 0x02, 0x00});
  int32_t position = 0, type = 0, valueOffset = 0, length = 0;
  ASSERT_TRUE(buffer.ReadAttributeHeader(position, type, valueOffset, length));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(valueOffset, 4);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(position, 5);
  EXPECT_FALSE(buffer.ReadAttributeHeader(position, type, valueOffset, length));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(valueOffset, -1);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace korvi
