/*
 * Checks how a byte stream is cut into frames, from single classifications up to whole streams
 * split at arbitrary places. The first byte decides how a frame's length is found: a data chunk
 * carries it in that byte, two-byte and five-byte messages have a fixed size, and the other kinds
 * have a length byte L second. The stream tests rely on the reported size to step from one frame
 * to the next. The last tests cover headers, encoders and decoders built on the same rules.
 */
#include "protocol/wire/FrameLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

// The result has count + 1 bytes, since count leaves out the first. Filled(0x00, 256, 0xFF)
// therefore gives 257 bytes, and its fill byte also serves as the length, L = 255.
std::vector<uint8_t> Filled(uint8_t first, std::size_t count, uint8_t fill = 0xAA) {
  std::vector<uint8_t> bytes(count + 1, fill);
  bytes[0] = first;
  return bytes;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ClassifyCase {
  std::string name;
  std::vector<uint8_t> bytes;
  FrameStatus status;
  FrameKind kind;
  std::size_t size;
};

TEST(FrameLayerTest, ClassifiesEveryKindByItsFirstByte) {
  // Size is 1 + the first byte for a chunk and 2 + L for a frame with a length byte, so 05 gives 6
  // and L = 255 gives 257. With too few bytes, size is the full size if the bytes so far tell it,
  // and 0 otherwise: 00 alone gives 0, while F9 08 03 02 gives 10. The cut F9 01 is still
  // NeedMore; it turns Malformed only when its third byte is there.
  const ClassifyCase cases[] = {
      {"chunk of 5", HexBytes("05 01 02 03 04 05"), FrameStatus::Complete, FrameKind::DataChunk, 6},
      {"smallest chunk", HexBytes("01 AA"), FrameStatus::Complete, FrameKind::DataChunk, 2},
      {"largest chunk", Filled(0xF0, 240), FrameStatus::Complete, FrameKind::DataChunk, 241},
      {"undefined kind, L 0", HexBytes("F1 00"), FrameStatus::Complete, FrameKind::Undefined, 2},
      {"undefined kind 0xFA", HexBytes("FA 02 01 02"), FrameStatus::Complete, FrameKind::Undefined, 4},
      {"two-byte FB, value 0", HexBytes("FB 00"), FrameStatus::Complete, FrameKind::TwoByteMessage, 2},
      {"two-byte FC, value FF", HexBytes("FC FF"), FrameStatus::Complete, FrameKind::TwoByteMessage, 2},
      {"two-byte FD", HexBytes("FD 05"), FrameStatus::Complete, FrameKind::TwoByteMessage, 2},
      {"two-byte FF", HexBytes("FF 07"), FrameStatus::Complete, FrameKind::TwoByteMessage, 2},
      {"five-byte", HexBytes("FE 01 00 00 00"), FrameStatus::Complete, FrameKind::FiveByteMessage, 5},
      {"shortest short message", HexBytes("00 01 14"), FrameStatus::Complete, FrameKind::ShortMessage, 3},
      {"short message L 255", Filled(0x00, 256, 0xFF), FrameStatus::Complete, FrameKind::ShortMessage, 257},
      {"shortest channel message", HexBytes("F9 02 02 02"), FrameStatus::Complete, FrameKind::ChannelMessage, 4},
      {"channel message L 255", Filled(0xF9, 256, 0xFF), FrameStatus::Complete, FrameKind::ChannelMessage, 257},
      {"short message L 0", HexBytes("00 00"), FrameStatus::Malformed, FrameKind::ShortMessage, 2},
      {"channel message L 1", HexBytes("F9 01 07"), FrameStatus::Malformed, FrameKind::ChannelMessage, 3},
      {"channel message L 0", HexBytes("F9 00"), FrameStatus::Malformed, FrameKind::ChannelMessage, 2},
      {"nothing yet", {}, FrameStatus::NeedMore, FrameKind::Undefined, 0},
      {"short message, no length", HexBytes("00"), FrameStatus::NeedMore, FrameKind::ShortMessage, 0},
      {"two-byte FB, no value", HexBytes("FB"), FrameStatus::NeedMore, FrameKind::TwoByteMessage, 2},
      {"channel open, cut", HexBytes("F9 08 03 02"), FrameStatus::NeedMore, FrameKind::ChannelMessage, 10},
      {"five-byte, cut", HexBytes("FE 01"), FrameStatus::NeedMore, FrameKind::FiveByteMessage, 5},
      {"channel L 1, cut", HexBytes("F9 01"), FrameStatus::NeedMore, FrameKind::ChannelMessage, 3},
  };
  for (const auto& c : cases) {
    const FrameClass got = ClassifyFrame(c.bytes);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.size, c.size) << c.name;
  }
}

TEST(FrameLayerTest, BytesAfterAFrameBelongToTheNextOne) {
  // The value byte of FB is never read as a frame start, and a frame of
  // undefined kind with L = 0 ends right after its length byte.
  const auto stream = HexBytes("FB 00 05 01 02 03 04 05 F1 00 00 01 14");
  std::vector<std::size_t> sizes;
  std::span<const uint8_t> rest(stream);
  while (!rest.empty()) {
    const FrameClass frame = ClassifyFrame(rest);
    // A fatal check is needed here: a frame that is not complete may have size 0, and the loop
    // would then never advance.
    ASSERT_EQ(frame.status, FrameStatus::Complete);
    sizes.push_back(frame.size);
    rest = rest.subspan(frame.size);
  }
  // FB 00, then 05 with its five bytes, then F1 00, then 00 01 14: 2 + 6 + 2 + 3 uses up all 13
  // bytes.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 6, 2, 3}));
}

// Every frame kind, the limits among them, as one stream.
std::vector<std::vector<uint8_t>> SampleFrames() {
  return {HexBytes("05 01 02 03 04 05"), Filled(0xF0, 240),          HexBytes("F1 00"),
          HexBytes("FB 00"),             HexBytes("FE 01 00 00 00"), HexBytes("00 01 14"),
          HexBytes("F9 02 02 02"),       Filled(0x00, 256, 0xFF),    HexBytes("FF 09"),
          HexBytes("F9 08 03 02 02 00 09 00 00 00"),                 HexBytes("F5 03 01 02 03"),
          HexBytes("00 04 09 41 42 00"), HexBytes("01 00")};
}

TEST(FrameLayerTest, EveryPrefixOfAFrameNeedsMore) {
  for (const auto& frame : SampleFrames()) {
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
      const FrameClass got = ClassifyFrame(std::span<const uint8_t>(frame).first(cut));
      EXPECT_EQ(got.status, FrameStatus::NeedMore) << "frame 0x" << std::hex << int{frame[0]} << " cut at " << cut;
      // A size of 0 means the length is not known yet. Once a size is given it must already be the
      // final one, so a receiver may plan with it before the frame is complete.
      if (got.size != 0) {
        EXPECT_EQ(got.size, frame.size()) << "cut at " << cut;
      }
    }
  }
}

// What a receiver does with blocks: keep what is pending, classify, take whole frames.
std::vector<std::vector<uint8_t>> FramesFromBlocks(const std::vector<std::span<const uint8_t>>& blocks) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> pending;
  for (const auto block : blocks) {
    pending.insert(pending.end(), block.begin(), block.end());
    std::size_t at = 0;
    for (;;) {
      const FrameClass frame = ClassifyFrame(std::span<const uint8_t>(pending).subspan(at));
      // Also the way out when all pending bytes are used, since empty input gives NeedMore. A
      // malformed frame stops the loop as well and stays in pending.
      if (frame.status != FrameStatus::Complete) break;
      frames.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(at),
                          pending.begin() + static_cast<std::ptrdiff_t>(at + frame.size));
      at += frame.size;
    }
    // Erased once per block, after the loop, because at counts from the start of pending while
    // frames are copied out. What remains is the start of a frame whose end comes with a later
    // block.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return frames;
}

TEST(FrameLayerTest, SplitAtEveryByteGivesSameFrames) {
  const auto expected = SampleFrames();
  const auto stream = Join(expected);
  const std::span<const uint8_t> all(stream);
  // Both ends are included, so one run has an empty first block and another an empty second one.
  // The sample stream has 545 bytes, which makes 546 splits.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    EXPECT_EQ(FramesFromBlocks({all.first(cut), all.subspan(cut)}), expected) << "split at " << cut;
  }
  std::vector<std::span<const uint8_t>> singles;
  for (std::size_t i = 0; i < stream.size(); ++i) singles.push_back(all.subspan(i, 1));
  EXPECT_EQ(FramesFromBlocks(singles), expected) << "one byte per block";
}

TEST(FrameLayerTest, MalformedMessageFramesThrowTheProtocolError) {
  for (const auto& frame : {HexBytes("00 00"), HexBytes("F9 00"), HexBytes("F9 01 07")}) {
    // A short message needs L of at least 1 for its code, and a channel message at least 2 for
    // code and channel.
    ASSERT_EQ(ClassifyFrame(frame).status, FrameStatus::Malformed);
    EXPECT_THROW(ThrowMalformedFrame(frame), ProtocolException);
  }
  EXPECT_THROW(WireHeader::Read(HexBytes("00 00")), ProtocolException);
  EXPECT_THROW(WireHeader::Read(HexBytes("00 00 07")), ProtocolException);  // L = 0 with a stray byte
  EXPECT_THROW(WireHeaderExt::Read(HexBytes("F9 01 07")), ProtocolException);
  // The fourth byte could pass for a channel, but L = 1 does not cover it, so the header is
  // refused all the same.
  EXPECT_THROW(WireHeaderExt::Read(HexBytes("F9 01 07 02")), ProtocolException);
}

TEST(FrameLayerTest, HeadersGiveLengthCodeAndChannel) {
  const WireHeader shortHeader = WireHeader::Read(HexBytes("00 01 14"));
  EXPECT_EQ(shortHeader.length, 1);
  EXPECT_EQ(shortHeader.code, 0x14);
  const WireHeaderExt channelHeader = WireHeaderExt::Read(HexBytes("F9 08 03 02 02 00 09 00 00 00"));
  EXPECT_EQ(channelHeader.length, 8);
  EXPECT_EQ(channelHeader.code, 3);
  EXPECT_EQ(channelHeader.channel, 2);
}

TEST(FrameLayerTest, DataChunksCarryOneTo240Bytes) {
  const std::vector<uint8_t> one{0x42};
  EXPECT_EQ(EncodeDataChunk(one), HexBytes("01 42"));
  const std::vector<uint8_t> full(240, 0x11);
  const auto frame = EncodeDataChunk(full);
  ASSERT_EQ(frame.size(), 241u);
  // The length byte is also the frame's kind, so 240 bytes give 0xF0, the highest first byte of a
  // chunk.
  EXPECT_EQ(frame[0], 0xF0);
  const auto payload = DataChunkPayload(frame);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.end()), full);

  // 241 would be written as 0xF1, which starts a frame of undefined kind, and 0 would start a
  // short message.
  EXPECT_THROW(EncodeDataChunk(std::vector<uint8_t>(241, 0)), InvalidArgumentError);
  EXPECT_THROW(EncodeDataChunk({}), InvalidArgumentError);
  EXPECT_THROW(DataChunkLengthByte(0), InvalidArgumentError);
  // 256 has to be refused before it is narrowed to a byte, where it would turn into 0.
  EXPECT_THROW(DataChunkLengthByte(256), InvalidArgumentError);
  EXPECT_EQ(DataChunkLengthByte(240), 0xF0);
}

TEST(FrameLayerTest, TwoAndFiveByteMessages) {
  // The outer parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_EQ((TwoByteRecord{0xFB, 7}.ToBytes()), HexBytes("FB 07"));
  EXPECT_EQ((TwoByteRecord::Decode(HexBytes("FD 05"))), (TwoByteRecord{0xFD, 5}));
  EXPECT_THROW((TwoByteRecord{0x05, 1}.ToBytes()), InvalidArgumentError);
  EXPECT_THROW((TwoByteRecord{0xFF, 1}.ToBytes()), InvalidArgumentError);

  EXPECT_EQ(ByteMessageFF{9}.ToBytes(), HexBytes("FF 09"));
  EXPECT_EQ(ByteMessageFF::Decode(HexBytes("FF 09")).value, 9);

  EXPECT_EQ(Int32MessageFE{1}.ToBytes(), HexBytes("FE 01 00 00 00"));
  // The first FE is the kind; -2 is 0xFFFFFFFE, whose low byte comes first and happens to be FE as
  // well.
  EXPECT_EQ(Int32MessageFE{-2}.ToBytes(), HexBytes("FE FE FF FF FF"));
  EXPECT_EQ(Int32MessageFE::Decode(HexBytes("FE 01 00 00 00")).value, 1);
  EXPECT_EQ(Int32MessageFE::Decode(HexBytes("FE 78 56 34 12")).value, 0x12345678);
  EXPECT_THROW(Int32MessageFE::Decode(HexBytes("FE 01 00 00")), ProtocolException);
}

}  // namespace
}  // namespace korvi
