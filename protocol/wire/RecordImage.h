// The fixed-size image a wire record is laid out in and read from, shared by
// the short- and channel-message records. Not for use outside the codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/wire/ByteReader.h"
#include "protocol/wire/ByteWriter.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/ByteStringHelpers.h"

namespace korvi {

// A zero-filled record of N bytes whose writer starts after the header; the
// header goes in last, once the frame's size is known.
template <std::size_t N>
class OutgoingRecord {
 public:
  explicit OutgoingRecord(std::size_t headerBytes) { out.Take(headerBytes); }
  OutgoingRecord(const OutgoingRecord&) = delete;
  OutgoingRecord& operator=(const OutgoingRecord&) = delete;

  // The first frameSize bytes as a short message [0x00][frameSize - 2][code].
  std::vector<uint8_t> ShortFrame(uint8_t code, std::size_t frameSize) {
    bytes[0] = frame_byte::kShortMessage;
    bytes[1] = static_cast<uint8_t>(frameSize - 2);
    bytes[2] = code;
    return ByteStringHelpers::StructToBytes(frameSize, bytes);
  }
  // The first frameSize bytes as a channel message [0xF9][frameSize - 2][code][channel].
  std::vector<uint8_t> ChannelFrame(uint8_t code, uint8_t channel, std::size_t frameSize) {
    bytes[0] = frame_byte::kChannelMessage;
    bytes[1] = static_cast<uint8_t>(frameSize - 2);
    bytes[2] = code;
    bytes[3] = channel;
    return ByteStringHelpers::StructToBytes(frameSize, bytes);
  }

  std::array<uint8_t, N> bytes{};
  ByteWriter out{bytes};
};

// A record of N bytes read from a frame (checked header, zero extension), with
// its reader placed after the header.
template <class Header, std::size_t N>
class IncomingRecord {
 public:
  explicit IncomingRecord(std::span<const uint8_t> frame)
      : header(Header::Read(frame)), bytes(ByteStringHelpers::BytesToStruct<N>(frame)) {
    in.Skip(Header::kBytes);
  }
  IncomingRecord(const IncomingRecord&) = delete;
  IncomingRecord& operator=(const IncomingRecord&) = delete;

  const Header header;
  const std::array<uint8_t, N> bytes;
  ByteReader in{bytes};
};

template <std::size_t N>
using IncomingShort = IncomingRecord<WireHeader, N>;
template <std::size_t N>
using IncomingChannel = IncomingRecord<WireHeaderExt, N>;

}  // namespace korvi
