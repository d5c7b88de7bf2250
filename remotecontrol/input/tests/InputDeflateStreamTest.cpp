/*
 * Checks that input messages written through a compressing stream come out as zlib data that can
 * be inflated message by message. The output lands in a CaptureStream or, in the threaded test, in
 * a pipe that a further thread drains, and an Inflater turns it back into plain bytes to compare.
 * The Inflater keeps its zlib state between calls, so pieces must be fed in the order they were
 * written.
 */
#include "remotecontrol/input/InputDeflateStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "protocol/streams/BlockingPipeStream.h"
#include "remotecontrol/input/InputController.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

// Inflates a zlib stream that may stop at any full-flush boundary.
class Inflater {
 public:
  Inflater() { EXPECT_EQ(inflateInit(&z_), Z_OK); }
  ~Inflater() { inflateEnd(&z_); }
  // Goes on while input remains or the buffer came back full, since a full buffer may hide more
  // output. Z_BUF_ERROR means no progress was possible, as when the output was exactly 256 bytes
  // and the extra pass finds nothing. Z_STREAM_END fails the check, so the bytes fed must not
  // finish the stream.
  std::vector<uint8_t> Feed(std::span<const uint8_t> in) {
    std::vector<uint8_t> out;
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    uint8_t buffer[256];
    do {
      z_.next_out = buffer;
      z_.avail_out = sizeof buffer;
      const int result = inflate(&z_, Z_NO_FLUSH);
      EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z_.avail_out));
      if (result == Z_BUF_ERROR) break;
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return out;
  }

 private:
  // Zeroed because inflateInit reads the allocator fields, where null selects zlib's own.
  z_stream z_{};
};

// A full flush ends in an empty stored block, whose length 0 and its complement show as 00 00 FF
// FF.
bool EndsWithFullFlushMarker(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && bytes[bytes.size() - 4] == 0 && bytes[bytes.size() - 3] == 0 &&
         bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xFF;
}

TEST(InputDeflateStreamTest, EveryMessageLeavesAsABlockTheHostCanInflateAtOnce) {
  auto pipeEnd = std::make_shared<CaptureStream>();
  auto deflater = std::make_shared<InputDeflateStream>(pipeEnd);
  InputController controller;
  controller.AttachStream(deflater);
  Inflater host;

  controller.KeyUp(0x41, 1, 0x1E);
  auto first = pipeEnd->Written();
  EXPECT_TRUE(EndsWithFullFlushMarker(first));
  EXPECT_EQ(host.Feed(first), HexBytes("11 08 00 41 80 1E 00 00 00 00 00"));

  pipeEnd->ClearWritten();
  controller.Wheel(0, {10, 20}, -120);
  auto second = pipeEnd->Written();
  EXPECT_TRUE(EndsWithFullFlushMarker(second));
  // Needs the same Inflater as the first message, since the zlib header comes only once. The
  // wheel's -120 is 0xFF88, little-endian 88 FF.
  EXPECT_EQ(host.Feed(second), HexBytes("12 08 00 00 08 0A 00 14 00 88 FF"));
}

TEST(InputDeflateStreamTest, WritesAfterCloseAreDroppedQuietly) {
  auto pipeEnd = std::make_shared<CaptureStream>();
  InputDeflateStream deflater(pipeEnd);
  deflater.Close();
  deflater.Close();
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_NO_THROW(deflater.Write(bytes));
  EXPECT_NO_THROW(deflater.Flush());
  // Not even Close wrote: an unused stream leaves no header or trailer.
  EXPECT_TRUE(pipeEnd->Written().empty());
}

TEST(InputDeflateStreamTest, RefusesANullTargetAndReading) {
  EXPECT_THROW(InputDeflateStream(nullptr), InvalidArgumentError);
  InputDeflateStream deflater(std::make_shared<CaptureStream>());
  uint8_t buffer[4];
  EXPECT_THROW(deflater.Read(buffer), NotImplementedError);
}

TEST(InputDeflateStreamTest, LargeWritesLeaveInOutputSteps) {
  auto pipeEnd = std::make_shared<CaptureStream>();
  InputDeflateStream deflater(pipeEnd, Z_NO_COMPRESSION);
  const auto data = CountingBytes(20000);
  deflater.Write(data);
  deflater.Flush();
  EXPECT_GE(pipeEnd->WriteCalls(), 5u);
  Inflater host;
  EXPECT_EQ(host.Feed(pipeEnd->Written()), data);
}

TEST(InputDeflateStreamTest, SendersOnTwoThreadsAndAModeSwitcherKeepEveryMessageWhole) {
  // Main-thread typing, a second sender and the receiver's mode switches all
  // meet in one compressing stream over the channel's outgoing pipe.
  auto pipe = std::make_shared<BlockingPipeStream>(4096);
  auto deflater = std::make_shared<InputDeflateStream>(pipe);
  InputController controller;
  controller.AttachStream(deflater);

  std::vector<uint8_t> compressed;
  std::jthread pump([&] {
    uint8_t block[240];
    while (std::size_t n = pipe->Read(block)) compressed.insert(compressed.end(), block, block + n);
  });
  std::atomic<bool> done{false};
  std::jthread receiver([&] {
    while (!done.load()) {
      controller.SetMode(1);
      controller.SetMode(0);
    }
  });
  {
    std::jthread second([&] {
      for (int i = 0; i < 1000; ++i) controller.MovePointer(0, {i, i});
    });
    for (int i = 0; i < 1000; ++i) controller.KeyDown(static_cast<uint8_t>(i), 0, static_cast<uint16_t>(i));
  }
  // The inner scope has joined the second sender, so all 2000 messages are written before the
  // stream closes.
  done.store(true);
  receiver.join();
  deflater->Close();
  pipe->Close();
  // The pump appends to the vector without a lock, so it may be read only after this join.
  pump.join();

  Inflater host;
  const auto plain = host.Feed(compressed);
  // Mode switches must add no bytes: 2000 messages of 11 make 22000.
  ASSERT_EQ(plain.size(), 2000u * 11);
  int keys = 0;
  int moves = 0;
  for (std::size_t at = 0; at < plain.size(); at += 11) {
    if (plain[at] == 0x11) {
      ++keys;
      // Both bytes come from one i: for 300 each is 0x2C.
      EXPECT_EQ(plain[at + 3], plain[at + 5]);
    } else {
      ASSERT_EQ(plain[at], 0x12);
      ++moves;
      EXPECT_EQ(plain[at + 5], plain[at + 7]);
    }
  }
  EXPECT_EQ(keys, 1000);
  EXPECT_EQ(moves, 1000);
}

}  // namespace
}  // namespace korvi
