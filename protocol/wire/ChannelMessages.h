// The channel-message records: frames [0xF9][L][code][channel][payload]. Each
// record builds its frame with ToBytes() and is read back from a frame with
// Decode(); offsets count from the frame's first byte.
//
// Decode(frame) takes one complete frame: it throws ProtocolException when the
// frame is too short for its header (L < 2); otherwise it never fails, reading
// record bytes past the frame's end as zero and ignoring frame bytes past the
// record. ToBytes() writes the fields as held and throws InvalidArgumentError,
// before anything is built, when a text or data does not fit; the defaults and
// Make() give the values the protocol's writers put in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Guid.h"

namespace korvi {

// How a channel's data chunks carry its bytes.
enum class ChannelEncoding : uint16_t {
  Plain = 0,  // as they are
  Zlib = 2,   // as one zlib stream (RFC 1950)
};

// ---- 16-bit channel values: codes 1 and 4 (6 bytes) ----

std::vector<uint8_t> EncodeChannelValue(uint8_t code, uint8_t channel, uint16_t value);  // code 1 or 4

template <class Self, uint8_t Code>
struct ChannelValueLayout {
  static_assert(Code == 1 || Code == 4, "not a 16-bit channel-value code");
  static constexpr uint8_t kCode = Code;
  static constexpr std::size_t kSize = 6;

  uint8_t channel = 0;
  uint16_t value = 0;  // offset 4

  std::vector<uint8_t> ToBytes() const { return EncodeChannelValue(kCode, channel, value); }
  static Self Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelValueLayout&, const ChannelValueLayout&) = default;
};
struct ChannelRecord1 : ChannelValueLayout<ChannelRecord1, 1> {};
struct ChannelRecord4 : ChannelValueLayout<ChannelRecord4, 4> {};

// ---- Header-only channel notices: codes 2, 133 and 134 (4 bytes) ----

std::vector<uint8_t> EncodeChannelNotice(uint8_t code, uint8_t channel);  // code 2, 133 or 134

template <class Self, uint8_t Code>
struct ChannelNoticeLayout {
  static_assert(Code == 2 || Code == 133 || Code == 134, "not a channel-notice code");
  static constexpr uint8_t kCode = Code;
  static constexpr std::size_t kSize = 4;

  uint8_t channel = 0;

  std::vector<uint8_t> ToBytes() const { return EncodeChannelNotice(kCode, channel); }
  static Self Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelNoticeLayout&, const ChannelNoticeLayout&) = default;
};
struct ChannelRecord2 : ChannelNoticeLayout<ChannelRecord2, 2> {};
struct ChannelRecord133 : ChannelNoticeLayout<ChannelRecord133, 133> {};
struct ChannelRecord134 : ChannelNoticeLayout<ChannelRecord134, 134> {};

// ---- Channel data blocks: codes 129 and 137 ----

// At most 240 bytes in a 240-byte area; code 129 is cut after the data
// (L = n + 2), code 137 always sends the whole zero-filled area (L = 242).
// More than 240 bytes throw InvalidArgumentError.
std::vector<uint8_t> EncodeChannelData(uint8_t code, uint8_t channel, std::span<const uint8_t> data);

template <class Self, uint8_t Code>
struct ChannelDataLayout {
  static_assert(Code == 129 || Code == 137, "not a channel-data code");
  static constexpr uint8_t kCode = Code;
  static constexpr std::size_t kSize = 244;
  static constexpr std::size_t kAreaBytes = 240;

  uint8_t channel = 0;
  // Decoded: for code 129 the L - 2 bytes the length byte names (at most 240),
  // for code 137 the whole 240-byte area.
  std::vector<uint8_t> data;

  std::vector<uint8_t> ToBytes() const { return EncodeChannelData(kCode, channel, data); }
  static Self Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelDataLayout&, const ChannelDataLayout&) = default;
};
struct ChannelRecord129 : ChannelDataLayout<ChannelRecord129, 129> {};
struct ChannelRecord137 : ChannelDataLayout<ChannelRecord137, 137> {};

// ---- The other records ----

// The channel's opening record (10 bytes).
struct ChannelOpenMessage {
  static constexpr uint8_t kCode = 3;
  static constexpr std::size_t kSize = 10;

  uint8_t channel = 0;
  ChannelEncoding encoding = ChannelEncoding::Plain;  // offset 4, any 16-bit value when decoded
  int32_t parameter = 0;                              // offset 6

  std::vector<uint8_t> ToBytes() const;
  static ChannelOpenMessage Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelOpenMessage&, const ChannelOpenMessage&) = default;
};

// Channel text: two values and a text in a 240-byte area; shrinks to the text's end.
struct ChannelRecord64 {
  static constexpr uint8_t kCode = 64;
  static constexpr std::size_t kSize = 250;
  static constexpr std::size_t kTextArea = 240;

  uint8_t channel = 0;
  uint32_t value = 0;  // offset 4
  uint16_t word = 0;   // offset 8
  std::string text;    // offset 10

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord64 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord64&, const ChannelRecord64&) = default;
};

// Channel value (8 bytes).
struct ChannelRecord66 {
  static constexpr uint8_t kCode = 66;
  static constexpr std::size_t kSize = 8;

  uint8_t channel = 0;
  uint32_t value = 0;  // offset 4

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord66 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord66&, const ChannelRecord66&) = default;
};

// Channel counters (18 bytes).
struct ChannelRecord128 {
  static constexpr uint8_t kCode = 128;
  static constexpr std::size_t kSize = 18;
  uint8_t channel = 0;
  uint16_t leading = 1;  // offset 4: 1 from every writer
  int32_t value1 = 0;           // offset 6
  int32_t value2 = 0;           // offset 10
  int32_t value3 = 0;           // offset 14

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord128 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord128&, const ChannelRecord128&) = default;
};

// Channel switch: one flag byte, 1 or 0 (5 bytes).
struct ChannelRecord132 {
  static constexpr uint8_t kCode = 132;
  static constexpr std::size_t kSize = 5;

  uint8_t channel = 0;
  bool flag = false;  // offset 4; any non-zero byte reads as true

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord132 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord132&, const ChannelRecord132&) = default;
};

// Channel values with two flags (36 bytes). Always on channel 1.
struct ChannelRecord135 {
  static constexpr uint8_t kCode = 135;
  static constexpr std::size_t kSize = 36;
  static constexpr uint8_t kChannel = 1;

  int32_t flag1 = 0;                 // offset 4: 1 or 0 from a writer
  int32_t flag2 = 0;                 // offset 8: 1 or 0 from a writer
  std::array<int32_t, 6> values{};   // offsets 12 to 32

  static ChannelRecord135 Make(bool flag1, bool flag2, const std::array<int32_t, 6>& values) {
    return {flag1 ? 1 : 0, flag2 ? 1 : 0, values};
  }
  std::vector<uint8_t> ToBytes() const;
  // The channel byte of a received frame is not kept.
  static ChannelRecord135 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord135&, const ChannelRecord135&) = default;
};

// Channel switch with six values (32 bytes).
struct ChannelRecord136 {
  static constexpr uint8_t kCode = 136;
  static constexpr std::size_t kSize = 32;

  uint8_t channel = 0;
  int32_t flag = 0;                 // offset 4: 1 or 0 from a writer
  std::array<int32_t, 6> values{};  // offsets 8 to 28

  static ChannelRecord136 Make(uint8_t channel, bool flag, const std::array<int32_t, 6>& values) {
    return {channel, flag ? 1 : 0, values};
  }
  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord136 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord136&, const ChannelRecord136&) = default;
};

// Three channel values (16 bytes).
struct ChannelRecord138 {
  static constexpr uint8_t kCode = 138;
  static constexpr std::size_t kSize = 16;

  uint8_t channel = 0;
  int32_t value1 = 0;   // offset 4
  int32_t value2 = 0;   // offset 8
  uint32_t value3 = 0;  // offset 12

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord138 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord138&, const ChannelRecord138&) = default;
};

// Channel identity, 64-bit form (12 bytes).
struct ChannelRecord160 {
  static constexpr uint8_t kCode = 160;
  static constexpr std::size_t kSize = 12;

  uint8_t channel = 0;
  int64_t value = 0;  // offset 4

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord160 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord160&, const ChannelRecord160&) = default;
};

// Channel identity, GUID form (20 bytes).
struct ChannelRecord161 {
  static constexpr uint8_t kCode = 161;
  static constexpr std::size_t kSize = 20;

  uint8_t channel = 0;
  Guid id;  // offset 4

  std::vector<uint8_t> ToBytes() const;
  static ChannelRecord161 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ChannelRecord161&, const ChannelRecord161&) = default;
};

extern template struct ChannelValueLayout<ChannelRecord1, 1>;
extern template struct ChannelValueLayout<ChannelRecord4, 4>;
extern template struct ChannelNoticeLayout<ChannelRecord2, 2>;
extern template struct ChannelNoticeLayout<ChannelRecord133, 133>;
extern template struct ChannelNoticeLayout<ChannelRecord134, 134>;
extern template struct ChannelDataLayout<ChannelRecord129, 129>;
extern template struct ChannelDataLayout<ChannelRecord137, 137>;

}  // namespace korvi
