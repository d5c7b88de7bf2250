// The frame layer: how one direction's byte stream is cut into frames, told
// apart by their first byte, and the small frames that carry no record of
// their own (data chunks, two- and five-byte messages, message headers).
//
// ClassifyFrame is the receiver's per-frame step: given the bytes at hand from
// a frame's first byte on, it says whether the frame is complete (and how long
// it is), needs more bytes, or is a message frame too short for its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvi {

enum class FrameKind : uint8_t {
  DataChunk,        // first byte 1..240: [n][n payload bytes]
  ShortMessage,     // 0x00: [0x00][L][code][L - 1 bytes]
  ChannelMessage,   // 0xF9: [0xF9][L][code][channel][L - 2 bytes]
  TwoByteMessage,   // 0xFB, 0xFC, 0xFD, 0xFF: [marker][value]
  FiveByteMessage,  // 0xFE: [0xFE][int32]
  Undefined,        // 0xF1..0xF8, 0xFA: [kind][L][L bytes], logged and dropped
};

namespace frame_byte {
constexpr uint8_t kShortMessage = 0x00;
constexpr uint8_t kChannelMessage = 0xF9;
constexpr uint8_t kTwoByteFB = 0xFB;
constexpr uint8_t kTwoByteFC = 0xFC;
constexpr uint8_t kTwoByteFD = 0xFD;
constexpr uint8_t kFiveByteFE = 0xFE;
constexpr uint8_t kTwoByteFF = 0xFF;
}  // namespace frame_byte

// A length byte counts the bytes after it, so no frame is longer than this.
constexpr std::size_t kMaxFrameBytes = 257;
// First bytes above this name other frame kinds, so a chunk carries at most this much.
constexpr std::size_t kMaxChunkPayload = 240;
// [0x00][L][code]: a short message needs its code.
constexpr std::size_t kShortHeaderBytes = 3;
// [0xF9][L][code][channel]: a channel message needs its code and its channel.
constexpr std::size_t kChannelHeaderBytes = 4;

constexpr FrameKind KindOf(uint8_t first) {
  if (first >= 1 && first <= kMaxChunkPayload) return FrameKind::DataChunk;
  switch (first) {
    case frame_byte::kShortMessage: return FrameKind::ShortMessage;
    case frame_byte::kChannelMessage: return FrameKind::ChannelMessage;
    case frame_byte::kTwoByteFB:
    case frame_byte::kTwoByteFC:
    case frame_byte::kTwoByteFD:
    case frame_byte::kTwoByteFF: return FrameKind::TwoByteMessage;
    case frame_byte::kFiveByteFE: return FrameKind::FiveByteMessage;
    default: return FrameKind::Undefined;
  }
}

enum class FrameStatus : uint8_t {
  NeedMore,   // the bytes end inside the frame
  Complete,   // the frame's `size` bytes are all there
  Malformed,  // all `size` bytes are there, but a message frame lacks its code or channel
};

struct FrameClass {
  FrameStatus status = FrameStatus::NeedMore;
  FrameKind kind = FrameKind::Undefined;  // meaningful once one byte is there
  // The frame's total size, first byte included; 0 while the length byte is missing.
  std::size_t size = 0;
};

// Classifies the frame that starts at bytes[0]; reads at most two bytes and
// never past the span. A length-prefixed frame is Malformed only once it is
// complete, as its error belongs to the moment the frame is handed on.
constexpr FrameClass ClassifyFrame(std::span<const uint8_t> bytes) noexcept {
  if (bytes.empty()) return {};
  const uint8_t first = bytes[0];
  const FrameKind kind = KindOf(first);
  std::size_t size = 0;
  switch (kind) {
    case FrameKind::DataChunk: size = std::size_t{first} + 1; break;
    case FrameKind::FiveByteMessage: size = 5; break;
    case FrameKind::TwoByteMessage: size = 2; break;
    default:
      if (bytes.size() < 2) return {FrameStatus::NeedMore, kind, 0};
      size = std::size_t{bytes[1]} + 2;
      break;
  }
  if (bytes.size() < size) return {FrameStatus::NeedMore, kind, size};
  const bool tooShort = (kind == FrameKind::ShortMessage && size < kShortHeaderBytes) ||
                        (kind == FrameKind::ChannelMessage && size < kChannelHeaderBytes);
  return {tooShort ? FrameStatus::Malformed : FrameStatus::Complete, kind, size};
}

// Throws the protocol error of a message frame too short for its header; the
// receiver raises it for a Malformed classification.
[[noreturn]] void ThrowMalformedFrame(std::span<const uint8_t> frame);

// The header of a short message, [0x00][L][code], read from its frame.
struct WireHeader {
  static constexpr std::size_t kBytes = kShortHeaderBytes;
  uint8_t length = 0;  // L: the frame's size minus 2
  uint8_t code = 0;
  // Throws ProtocolException when the frame or its L is too short for a code.
  static WireHeader Read(std::span<const uint8_t> frame);
};

// The header of a channel message, [0xF9][L][code][channel], read from its frame.
struct WireHeaderExt {
  static constexpr std::size_t kBytes = kChannelHeaderBytes;
  uint8_t length = 0;
  uint8_t code = 0;
  uint8_t channel = 0;
  // Throws ProtocolException when the frame or its L is too short for code and channel.
  static WireHeaderExt Read(std::span<const uint8_t> frame);
};

// A data chunk's first byte for count payload bytes; counts outside 1..240
// would be read as another frame kind and throw InvalidArgumentError.
uint8_t DataChunkLengthByte(std::size_t count);
// [count][payload], with the limits of DataChunkLengthByte.
std::vector<uint8_t> EncodeDataChunk(std::span<const uint8_t> payload);
// The payload of a complete data chunk frame.
std::span<const uint8_t> DataChunkPayload(std::span<const uint8_t> frame);

// [marker][value] for the markers 0xFB, 0xFC and 0xFD.
struct TwoByteRecord {
  uint8_t marker = frame_byte::kTwoByteFB;
  uint8_t value = 0;
  // Throws InvalidArgumentError for any other marker.
  std::vector<uint8_t> ToBytes() const;
  static TwoByteRecord Decode(std::span<const uint8_t> frame);
  friend bool operator==(const TwoByteRecord&, const TwoByteRecord&) = default;
};

// [0xFF][value].
struct ByteMessageFF {
  uint8_t value = 0;
  std::vector<uint8_t> ToBytes() const;
  static ByteMessageFF Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ByteMessageFF&, const ByteMessageFF&) = default;
};

// [0xFE][int32 little-endian]; senders of an unsigned value pass its bits.
struct Int32MessageFE {
  int32_t value = 0;
  std::vector<uint8_t> ToBytes() const;
  static Int32MessageFE Decode(std::span<const uint8_t> frame);
  friend bool operator==(const Int32MessageFE&, const Int32MessageFE&) = default;
};

}  // namespace korvi
