/*
 * Reads the headers of short and channel messages and converts data chunks and the small fixed
 * messages to and from bytes. Sizes are checked before a byte is indexed. Bad header or
 * fixed-message frames raise ProtocolException, while values that cannot be sent raise
 * InvalidArgumentError. Data chunks are read through ByteReader, so a truncated one raises
 * EndOfDataError instead.
 */
#include "protocol/wire/FrameLayer.h"

#include <fmt/format.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"

namespace korvi {
namespace {

void NeedFrameBytes(std::span<const uint8_t> frame, std::size_t need, const char* what) {
  if (frame.size() < need) {
    throw ProtocolException(fmt::format("{0} of {1} bytes, need {2}", what, frame.size(), need));
  }
}

}  // namespace

void ThrowMalformedFrame(std::span<const uint8_t> frame) {
  // Reading the header throws the precise error; a frame that has its header
  // was classified wrongly, which is still the peer's frame at fault.
  if (!frame.empty() && frame[0] == frame_byte::kChannelMessage) {
    // Called only for its exception; the header is dropped. An empty frame takes the other branch,
    // where the size check throws.
    WireHeaderExt::Read(frame);
  } else {
    WireHeader::Read(frame);
  }
  throw ProtocolException(fmt::format("malformed message frame of {0} bytes", frame.size()));
}

WireHeader WireHeader::Read(std::span<const uint8_t> frame) {
  NeedFrameBytes(frame, kShortHeaderBytes, "short message");
  // The length byte plus 2 is the size the frame claims. A length of 0 claims two bytes and so
  // ends before the code at index 2, even if more bytes arrived. The claim is not compared with
  // the actual size.
  if (std::size_t{frame[1]} + 2 < kShortHeaderBytes) {
    throw ProtocolException(fmt::format("short message with length byte {0} has no code", frame[1]));
  }
  return {frame[1], frame[2]};
}

WireHeaderExt WireHeaderExt::Read(std::span<const uint8_t> frame) {
  NeedFrameBytes(frame, kChannelHeaderBytes, "channel message");
  // A length of 1 claims three bytes, which leaves out the channel at index 3.
  if (std::size_t{frame[1]} + 2 < kChannelHeaderBytes) {
    throw ProtocolException(fmt::format("channel message with length byte {0} has no code and channel", frame[1]));
  }
  return {frame[1], frame[2], frame[3]};
}

uint8_t DataChunkLengthByte(std::size_t count) {
  // The range test must precede the cast, which keeps only the low 8 bits: 257 would become 1.
  if (count < 1 || count > kMaxChunkPayload) {
    throw InvalidArgumentError(fmt::format("a data chunk carries 1 to {0} bytes, not {1}", kMaxChunkPayload, count));
  }
  return static_cast<uint8_t>(count);
}

std::vector<uint8_t> EncodeDataChunk(std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame;
  frame.reserve(payload.size() + 1);
  frame.push_back(DataChunkLengthByte(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::span<const uint8_t> DataChunkPayload(std::span<const uint8_t> frame) {
  ByteReader in(frame);
  const uint8_t count = in.U8();
  // Returns a view into the frame and ignores bytes behind the count: 02 61 62 63 yields 61 62. A
  // count of 0, which the encoder refuses, reads as an empty payload.
  return in.Bytes(count);
}

std::vector<uint8_t> TwoByteRecord::ToBytes() const {
  // Only these three markers share this record; 0xFF has its own type. Decode does not repeat the
  // test and keeps whatever first byte it finds.
  if (marker != frame_byte::kTwoByteFB && marker != frame_byte::kTwoByteFC && marker != frame_byte::kTwoByteFD) {
    throw InvalidArgumentError(fmt::format("0x{0:02X} is not a two-byte message marker", marker));
  }
  return {marker, value};
}

TwoByteRecord TwoByteRecord::Decode(std::span<const uint8_t> frame) {
  NeedFrameBytes(frame, 2, "two-byte message");
  return {frame[0], frame[1]};
}

std::vector<uint8_t> ByteMessageFF::ToBytes() const { return {frame_byte::kTwoByteFF, value}; }

ByteMessageFF ByteMessageFF::Decode(std::span<const uint8_t> frame) {
  NeedFrameBytes(frame, 2, "two-byte message");
  return {frame[1]};
}

std::vector<uint8_t> Int32MessageFE::ToBytes() const {
  // Shifting the unsigned bits gives the two's complement bytes, lowest first: -2 is sent as FE FF
  // FF FF behind the marker.
  const auto bits = static_cast<uint32_t>(value);
  return {frame_byte::kFiveByteFE, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

Int32MessageFE Int32MessageFE::Decode(std::span<const uint8_t> frame) {
  NeedFrameBytes(frame, 5, "five-byte message");
  // Skips the marker, which is not checked here; the size test above leaves exactly the four bytes
  // needed, or more.
  ByteReader in(frame.subspan(1));
  return {in.I32()};
}

}  // namespace korvi
