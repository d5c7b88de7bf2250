/*
 * Drives the buffer through commits, consumes and compactions and compares the window's offsets
 * with values worked out by hand. Data is written through the buffer's own views, so the tests can
 * follow single bytes when the window moves or a header is placed in front. Refused calls are
 * checked twice over, for the exception and for an unchanged state.
 */
#include "transports/buffer/ByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// The WebSocket send buffer's shape.
constexpr int32_t kCapacity = 16384;
// The longest WebSocket header: 2 fixed bytes, 8 of extended length and 4 of masking key.
constexpr int32_t kReserve = 14;

// Holds only the window; the reserve is compared separately where it matters.
struct State {
  int32_t start, end;
  bool operator==(const State&) const = default;
};
State StateOf(const ByteBuffer& b) { return {b.Start(), b.End()}; }

TEST(ByteBufferTest, FreshBufferLeavesHeadroomForTheHeader) {
  const ByteBuffer buffer(kCapacity, kReserve);
  EXPECT_EQ(buffer.Capacity(), 16384);
  EXPECT_EQ(buffer.Start(), 14);
  EXPECT_EQ(buffer.End(), 14);
  EXPECT_EQ(buffer.Count(), 0);
  // 16384 - 14. Nothing has been consumed yet, so FreeTotal is the same.
  EXPECT_EQ(buffer.FreeAtEnd(), 16370);
  EXPECT_EQ(buffer.FreeTotal(), 16370);
}

TEST(ByteBufferTest, CommitFillsUpToTheEndAndNoFurther) {
  ByteBuffer buffer(kCapacity, kReserve);
  buffer.Commit(16370);
  EXPECT_EQ(buffer.FreeAtEnd(), 0);
  EXPECT_THROW(buffer.Commit(1), InvalidArgumentError);
  EXPECT_EQ(buffer.End(), 16384);
  EXPECT_EQ(buffer.FreeSegment().Count, 0);
}

TEST(ByteBufferTest, HeaderSegmentIsBoundByTheReserveNotByStart) {
  ByteBuffer buffer(kCapacity, kReserve);
  const ByteSegment header = buffer.HeaderSegment(14);
  EXPECT_EQ(header.Array.data(), buffer.Data().data());
  EXPECT_EQ(header.Offset, 0);
  EXPECT_EQ(header.Count, 14);
  buffer.Commit(100);
  buffer.Consume(50);
  // Start is now 14 + 50 = 64, so 15 bytes would fit in front of it; the reserve of 14 still sets
  // the limit.
  ASSERT_GT(buffer.Start(), 15);
  EXPECT_THROW(buffer.HeaderSegment(15), InvalidArgumentError);
  EXPECT_THROW(buffer.FrameSegment(15), InvalidArgumentError);
}

TEST(ByteBufferTest, FrameSegmentIsHeaderAndDataTogether) {
  ByteBuffer buffer(kCapacity, kReserve);
  auto free = buffer.FreeSegment().Bytes();
  std::iota(free.begin(), free.begin() + 100, uint8_t{1});
  buffer.Commit(100);
  const ByteSegment frame = buffer.FrameSegment(6);
  // Six header bytes in front of Start: 14 - 6 = 8, and 6 + 100 bytes in all. The payload
  // therefore begins at index 6 of the frame.
  EXPECT_EQ(frame.Offset, 8);
  EXPECT_EQ(frame.Count, 106);
  EXPECT_EQ(frame.Bytes()[6], 1);
  EXPECT_EQ(frame.Bytes()[105], 100);
  const ByteSegment data = buffer.DataSegment();
  EXPECT_EQ(data.Offset, 14);
  EXPECT_EQ(data.Count, 100);
}

TEST(ByteBufferTest, CompactMovesTheWindowDownToTheReserve) {
  ByteBuffer buffer(kCapacity, kReserve);
  // The window becomes [14, 60), and consuming 36 leaves [50, 60), the ten bytes marked below with
  // their own index.
  buffer.Commit(46);
  auto data = buffer.Data();
  for (int i = 50; i < 60; ++i) data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  buffer.Consume(36);
  buffer.SetEnd(60);
  ASSERT_EQ(StateOf(buffer), (State{50, 60}));
  // 36 consumed bytes in front of the window and 16384 - 60 = 16324 behind it.
  EXPECT_EQ(buffer.FreeTotal(), 36 + 16324);
  EXPECT_EQ(buffer.Compact(), 16360);
  EXPECT_EQ(StateOf(buffer), (State{14, 24}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data[static_cast<std::size_t>(14 + i)], 50 + i);
}

TEST(ByteBufferTest, CompactOfOverlappingWindowKeepsEveryByte) {
  ByteBuffer buffer(64, 4);
  buffer.Commit(30);
  auto data = buffer.Data();
  for (int i = 0; i < 30; ++i) data[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(i);
  buffer.Consume(5);  // window [9, 34) overlaps its new place [4, 29)
  buffer.Compact();
  // The five consumed bytes held 0 to 4, so the first one kept is 5.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(data[static_cast<std::size_t>(4 + i)], 5 + i);
}

TEST(ByteBufferTest, CompactOfAnEmptyWindowOnlyResets) {
  ByteBuffer buffer(kCapacity, kReserve);
  buffer.Commit(40);
  buffer.Consume(40);
  EXPECT_EQ(StateOf(buffer), (State{54, 54}));
  EXPECT_EQ(buffer.Compact(), 16370);
  EXPECT_EQ(StateOf(buffer), (State{14, 14}));
}

TEST(ByteBufferTest, NegativeOrTooLargeCountsAreRefusedAndChangeNothing) {
  ByteBuffer buffer(kCapacity, kReserve);
  buffer.Commit(20);
  buffer.Consume(5);
  // The window is [19, 34) with 15 bytes in it. Several of the cases sit just past a limit:
  // Consume(16), SetStart(13) under the reserve, SetEnd(18) under Start, SetReserve(20) above
  // Start.
  const State before = StateOf(buffer);
  const std::function<void()> refused[] = {
      [&] { buffer.Commit(-1); },          [&] { buffer.Consume(-1); },
      [&] { buffer.HeaderSegment(-1); },   [&] { buffer.FrameSegment(-1); },
      [&] { buffer.Consume(16); },         [&] { buffer.Commit(INT32_MIN); },
      [&] { buffer.SetStart(13); },        [&] { buffer.SetStart(36); },
      [&] { buffer.SetEnd(18); },          [&] { buffer.SetEnd(16385); },
      [&] { buffer.SetReserve(-1); },      [&] { buffer.SetReserve(20); },
  };
  // One buffer serves all the cases, which works only because a refused call leaves it untouched.
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_THROW(refused[i](), InvalidArgumentError) << i;
    EXPECT_EQ(StateOf(buffer), before) << i;
    EXPECT_EQ(buffer.Reserve(), kReserve) << i;
  }
  EXPECT_NO_THROW(buffer.Commit(0));
  EXPECT_NO_THROW(buffer.Consume(0));
  EXPECT_EQ(buffer.HeaderSegment(0).Count, 0);
}

TEST(ByteBufferTest, ConstructorRefusesImpossibleShapes) {
  EXPECT_THROW(ByteBuffer(-1, 0), InvalidArgumentError);
  EXPECT_THROW(ByteBuffer(10, -1), InvalidArgumentError);
  EXPECT_THROW(ByteBuffer(10, 11), InvalidArgumentError);
  // A reserve equal to the capacity is allowed: the window is [10, 10) and no room is left for
  // data.
  const ByteBuffer full(10, 10);
  EXPECT_EQ(full.FreeAtEnd(), 0);
}

}  // namespace
}  // namespace korvi
