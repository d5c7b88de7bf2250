// The short-message records: frames [0x00][L][code][payload]. Each record
// says how its fields sit in the frame, builds its frame with ToBytes() and is
// read back from a frame with Decode(). A record covers the whole frame,
// header included, so offsets count from the frame's first byte.
//
// Decode(frame) takes one complete frame: it throws ProtocolException when the
// frame is too short for its header (L = 0); otherwise it never fails, reading
// record bytes past the frame's end as zero and ignoring frame bytes past the
// record. ToBytes() writes the fields as held and throws InvalidArgumentError,
// before anything is built, when a text, list or item array does not fit; the
// defaults and Make() give the values the protocol's writers put in.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Guid.h"
#include "protocol/wire/HostOptionList.h"
#include "protocol/wire/MessageCodes.h"

namespace korvi {

// Hello: protocol version, a second value, a 16-byte name field and up to 112
// 16-bit items. Always sent whole (249 bytes).
struct ShortRecord1 {
  static constexpr uint8_t kCode = 1;
  static constexpr std::size_t kSize = 249;
  static constexpr std::size_t kMaxItems = 112;
  static constexpr std::size_t kNameBytes = 16;

  uint16_t version = 0;      // offset 3
  uint16_t secondValue = 0;  // offset 5
  std::string name;          // offset 7: fixed text field, at most 15 bytes kept
  // offset 23 carries twice the item count; the items follow at 25. Decoding
  // keeps as many items as that count names, at most 112.
  std::vector<uint16_t> items;

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord1 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord1&, const ShortRecord1&) = default;
};

// Identity: a GUID and a text; shrinks to the text's end.
struct ShortRecord2 {
  static constexpr uint8_t kCode = 2;
  static constexpr std::size_t kSize = 257;
  static constexpr std::size_t kTextArea = 238;

  Guid id;           // offset 3
  std::string text;  // offset 19

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord2 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord2&, const ShortRecord2&) = default;
};

// A 16-bit value with a text; shrinks to the text's end.
struct ShortRecord3 {
  static constexpr uint8_t kCode = 3;
  static constexpr std::size_t kSize = 245;
  static constexpr std::size_t kTextArea = 240;

  uint16_t value = 0;  // offset 3
  std::string text;    // offset 5

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord3 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord3&, const ShortRecord3&) = default;
};

constexpr bool IsShortInt32Code(uint8_t code) {
  return code == 5 || code == 6 || code == 15 || code == 66 || code == 68 || code == 70 || code == 74;
}

// The frame of a one-32-bit-value record for any of its codes (for senders whose
// code comes from the code table); other codes throw InvalidArgumentError.
std::vector<uint8_t> EncodeShortInt32(uint8_t code, int32_t value);
int32_t DecodeShortInt32(std::span<const uint8_t> frame);

// One 32-bit value at offset 3 (7 bytes). Each of the codes 5, 6, 15, 66, 68,
// 70 and 74 has its own record of this shape.
template <class Self, uint8_t Code>
struct ShortInt32Layout {
  static_assert(IsShortInt32Code(Code), "not a 32-bit short-message code");
  static constexpr uint8_t kCode = Code;
  static constexpr std::size_t kSize = 7;

  constexpr explicit ShortInt32Layout(int32_t v = 0) : value(v) {}

  int32_t value;

  uint32_t UnsignedValue() const { return static_cast<uint32_t>(value); }
  std::vector<uint8_t> ToBytes() const { return EncodeShortInt32(kCode, value); }
  static Self Decode(std::span<const uint8_t> frame) { return Self(DecodeShortInt32(frame)); }
  friend bool operator==(const ShortInt32Layout&, const ShortInt32Layout&) = default;
};
struct ShortRecord5 : ShortInt32Layout<ShortRecord5, 5> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord6 : ShortInt32Layout<ShortRecord6, 6> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord15 : ShortInt32Layout<ShortRecord15, 15> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord66 : ShortInt32Layout<ShortRecord66, 66> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord68 : ShortInt32Layout<ShortRecord68, 68> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord70 : ShortInt32Layout<ShortRecord70, 70> { using ShortInt32Layout::ShortInt32Layout; };
struct ShortRecord74 : ShortInt32Layout<ShortRecord74, 74> { using ShortInt32Layout::ShortInt32Layout; };

// A 16-bit notice at offset 3 under code 7 or 8 (5 bytes).
struct ShortRecord7 {
  static constexpr uint8_t kFlagCode = 7;    // chosen by a true flag
  static constexpr uint8_t kNoFlagCode = 8;  // chosen by a false flag
  static constexpr std::size_t kSize = 5;

  uint8_t code = kFlagCode;
  uint16_t value = 0;

  static ShortRecord7 Make(uint16_t value, bool flag) { return {flag ? kFlagCode : kNoFlagCode, value}; }
  // Throws InvalidArgumentError for a code other than 7 or 8.
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord7 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord7&, const ShortRecord7&) = default;
};

// The text area of each one-text short record; 0 for other codes.
constexpr std::size_t ShortTextAreaSize(uint8_t code) {
  switch (code) {
    case 9: return 240;
    case 10: return 64;
    case 12: return 128;
    case 14: return 64;
    case 71: return 240;
    default: return 0;
  }
}

// The frame of a one-text record for any of its codes (for senders whose code
// comes from the code table); other codes throw InvalidArgumentError, and so
// does a text that does not fit in the code's area with its zero byte.
std::vector<uint8_t> EncodeShortText(uint8_t code, std::string_view text);
// The text of a one-text record whose area has areaBytes bytes.
std::string DecodeShortText(std::span<const uint8_t> frame, std::size_t areaBytes);

// One text at offset 3; shrinks to the text's end. Each of the codes 9, 10,
// 12, 14 and 71 has its own record of this shape.
template <class Self, uint8_t Code>
struct ShortTextLayout {
  static_assert(ShortTextAreaSize(Code) > 0, "not a one-text short-message code");
  static constexpr uint8_t kCode = Code;
  static constexpr std::size_t kTextArea = ShortTextAreaSize(Code);
  static constexpr std::size_t kSize = 3 + kTextArea;

  explicit ShortTextLayout(std::string t = {}) : text(std::move(t)) {}

  std::string text;

  std::vector<uint8_t> ToBytes() const { return EncodeShortText(kCode, text); }
  static Self Decode(std::span<const uint8_t> frame) { return Self(DecodeShortText(frame, kTextArea)); }
  friend bool operator==(const ShortTextLayout&, const ShortTextLayout&) = default;
};
struct ShortRecord9 : ShortTextLayout<ShortRecord9, 9> { using ShortTextLayout::ShortTextLayout; };
struct ShortRecord10 : ShortTextLayout<ShortRecord10, 10> { using ShortTextLayout::ShortTextLayout; };
struct ShortRecord12 : ShortTextLayout<ShortRecord12, 12> { using ShortTextLayout::ShortTextLayout; };
struct ShortRecord14 : ShortTextLayout<ShortRecord14, 14> { using ShortTextLayout::ShortTextLayout; };
struct ShortRecord71 : ShortTextLayout<ShortRecord71, 71> { using ShortTextLayout::ShortTextLayout; };

// Session block and host information: two GUIDs and one or two texts in a
// 220-byte area; shrinks to the last text's end.
struct ShortRecord18 {
  static constexpr uint8_t kCode = 18;
  static constexpr std::size_t kSize = 257;
  static constexpr std::size_t kTextArea = 220;

  uint16_t leading = 0;  // offset 3: 0 from the viewer
  Guid firstId;          // offset 5
  Guid secondId;         // offset 21
  std::string text;      // offset 37
  // Follows the first text's zero byte. None is not sent at all; decoding
  // gives none when the frame ends with the first text's zero byte.
  std::optional<std::string> secondText;

  std::string SecondText() const { return secondText.value_or(std::string()); }
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord18 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord18&, const ShortRecord18&) = default;
};

// Protocol version (5 bytes).
struct ShortRecord64 {
  static constexpr uint8_t kCode = 64;
  static constexpr std::size_t kSize = 5;

  uint16_t value = 0;

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord64 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord64&, const ShortRecord64&) = default;
};

// A 64-bit number (11 bytes).
struct ShortRecord65 {
  static constexpr uint8_t kCode = 65;
  static constexpr std::size_t kSize = 11;

  int64_t value = 0;

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord65 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord65&, const ShortRecord65&) = default;
};

// Data notice: two 16-bit values and exactly four 16-bit words (15 bytes).
struct ShortRecord69 {
  static constexpr uint8_t kCode = 69;
  static constexpr std::size_t kSize = 15;

  uint16_t value1 = 0;              // offset 3
  uint16_t value2 = 0;              // offset 5
  std::array<uint16_t, 4> words{};  // offset 7

  // Takes the first four words; fewer throw InvalidArgumentError.
  static ShortRecord69 Make(uint16_t value1, uint16_t value2, std::span<const uint16_t> words);
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord69 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord69&, const ShortRecord69&) = default;
};

// The 64-bit date-time form of the timed notice: signed microseconds since
// 1970-01-01 00:00:00 UTC.
using WireTime = std::chrono::sys_time<std::chrono::microseconds>;

// Timed notice: a 16-bit value (also read as two bytes) and a time (13 bytes).
struct ShortRecord73 {
  static constexpr uint8_t kCode = 73;
  static constexpr std::size_t kSize = 13;

  uint16_t value = 0;  // offset 3
  int64_t time = 0;    // offset 5, in the WireTime form

  static ShortRecord73 Make(uint16_t value, WireTime time) { return {value, time.time_since_epoch().count()}; }
  uint8_t LowByte() const { return static_cast<uint8_t>(value & 0xFF); }
  uint8_t HighByte() const { return static_cast<uint8_t>(value >> 8); }
  WireTime Time() const { return WireTime(std::chrono::microseconds(time)); }
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord73 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord73&, const ShortRecord73&) = default;
};

// Peer error: two 32-bit values (11 bytes).
struct ShortRecord76 {
  static constexpr uint8_t kCode = 76;
  static constexpr std::size_t kSize = 11;

  int32_t value1 = 0;  // offset 3
  int32_t value2 = 0;  // offset 7

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord76 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord76&, const ShortRecord76&) = default;
};

// Peer GUID (19 bytes).
struct ShortRecord77 {
  static constexpr uint8_t kCode = 77;
  static constexpr std::size_t kSize = 19;

  Guid id;

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord77 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord77&, const ShortRecord77&) = default;
};

// A host-option list in a zero-filled 240-byte area; always sent whole (243
// bytes), its zero fill reading as the list's end.
struct ShortRecord128 {
  static constexpr uint8_t kCode = 128;
  static constexpr std::size_t kSize = 243;
  static constexpr std::size_t kAreaBytes = 240;

  std::array<uint8_t, kAreaBytes> area{};

  // A list longer than the area throws InvalidArgumentError.
  static ShortRecord128 Make(std::span<const HostOptionEntry> entries);
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord128 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord128&, const ShortRecord128&) = default;
};

// A host-option list of n <= 240 bytes; the frame is exactly 3 + n bytes.
struct ShortRecord129 {
  static constexpr uint8_t kCode = 129;
  static constexpr std::size_t kMaxListBytes = 240;

  // The list's bytes. Decoding takes the L - 1 bytes the length byte names,
  // which may exceed 240 in a peer's frame; GetEntries refuses that.
  std::vector<uint8_t> list;

  // Writes the entries in order; the entry that would take the list past 240
  // bytes is dropped with all later ones, and a log line says so.
  static ShortRecord129 Make(std::span<const HostOptionEntry> entries);
  // Throws InvalidArgumentError for a list over 240 bytes, EndOfDataError for
  // one that ends inside an id or before a length byte.
  std::vector<HostOptionEntry> GetEntries() const;
  // A list over 240 bytes throws InvalidArgumentError.
  std::vector<uint8_t> ToBytes() const;
  static ShortRecord129 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord129&, const ShortRecord129&) = default;
};

// Peer record: a 64-bit value, a 32-bit value, two GUIDs and four texts, one
// after another in a 211-byte area. Declared as 258 bytes, sent as 257 (L = 255).
struct ShortRecord130 {
  static constexpr std::size_t kSize = 258;
  static constexpr std::size_t kAreaBytes = 211;
  // Writers fill at most this much of the area; its last byte stays zero and
  // is not sent.
  static constexpr std::size_t kTextRoom = 210;
  static constexpr uint8_t kFirstCode = 130;

  uint8_t code = kFirstCode;  // or message_codes::kShortCodeRecord130Second
  int64_t value64 = 0;  // offset 3
  int32_t value32 = 0;  // offset 11
  Guid firstId;         // offset 15
  Guid secondId;        // offset 31
  // offset 47. A text that does not fit in the room left is not written and
  // the next text takes its place, so decoding may give fewer texts back.
  std::array<std::string, 4> texts;

  std::vector<uint8_t> ToBytes() const;
  static ShortRecord130 Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecord130&, const ShortRecord130&) = default;
};

// Peer record: three GUIDs, a 32-bit value and four texts in a 203-byte area.
// Only decoded. Declared as 258 bytes; its last byte is never on the wire.
struct ShortRecordA {
  static constexpr std::size_t kSize = 258;
  static constexpr std::size_t kAreaBytes = 203;

  uint8_t code = message_codes::kShortCodeRecordA;  // or kShortCodeRecordASecond
  Guid firstId;                     // offset 3
  Guid secondId;                    // offset 19
  Guid thirdId;                     // offset 35
  int32_t value = 0;                // offset 51
  std::array<std::string, 4> texts; // offset 55

  static ShortRecordA Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecordA&, const ShortRecordA&) = default;
};

// Flagged text. Only decoded. Declared as 258 bytes.
struct ShortRecordB {
  static constexpr uint8_t kCode = message_codes::kShortCodeRecordB;
  static constexpr std::size_t kSize = 258;
  static constexpr std::size_t kTextArea = 239;

  int32_t value = 0;    // offset 3
  uint8_t byte1 = 0;    // offset 7
  uint8_t byte2 = 0;    // offset 8
  uint16_t word = 0;    // offset 9
  int64_t value64 = 0;  // offset 11
  std::string text;     // offset 19

  static ShortRecordB Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecordB&, const ShortRecordB&) = default;
};

// A 64-bit value (11 bytes). Only decoded.
struct ShortRecordC {
  static constexpr uint8_t kCode = message_codes::kShortCodeRecordC;
  static constexpr std::size_t kSize = 11;

  int64_t value = 0;

  static ShortRecordC Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortRecordC&, const ShortRecordC&) = default;
};

// A text of any code in a 255-byte area; shrinks to the text's end. A frame
// holds at most 257 bytes, so the text takes at most 253 bytes.
struct ShortTextRecord {
  static constexpr std::size_t kSize = 258;
  static constexpr std::size_t kTextArea = 255;
  static constexpr std::size_t kMaxTextBytes = 253;
  static constexpr uint8_t kViewerCode = 21;  // the code the viewer sends it with

  uint8_t code = kViewerCode;
  std::string text;

  std::vector<uint8_t> ToBytes() const;
  static ShortTextRecord Decode(std::span<const uint8_t> frame);
  friend bool operator==(const ShortTextRecord&, const ShortTextRecord&) = default;
};

// A short message without payload: [0x00][0x01][code].
struct HeaderOnlyShortMessage {
  static constexpr std::size_t kSize = 3;

  uint8_t code = 0;

  std::vector<uint8_t> ToBytes() const;
  static HeaderOnlyShortMessage Decode(std::span<const uint8_t> frame);
  friend bool operator==(const HeaderOnlyShortMessage&, const HeaderOnlyShortMessage&) = default;
};

}  // namespace korvi
