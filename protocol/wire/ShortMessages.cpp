/*
 * Builds short-message frames from records and reads them back. Apart from the header-only
 * message, an encoder fills a zeroed image field by field and then has ShortFrame write the header
 * and cut the image to the frame's size. The decoders go the other way: the incoming image checks
 * the header and extends the frame with zeros, and the fields are then read from it in turn. No
 * offsets appear in the code, so the order of the calls is the wire layout, and an encoder and its
 * decoder must change together.
 */
#include "protocol/wire/ShortMessages.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "protocol/wire/RecordImage.h"
#include "protocol/wire/ByteStringHelpers.h"

namespace korvi {
namespace {

constexpr std::size_t kHeader = WireHeader::kBytes;
// The largest area of the one-text records.
constexpr std::size_t kMaxTextArea = 240;

// The four texts of a peer record's area, each after the previous one's zero byte.
std::array<std::string, 4> ReadFourTexts(std::span<const uint8_t> area) {
  // Indexing 0 to 3 relies on the call handing back at least four entries, also when the area
  // holds fewer texts.
  auto texts = ByteStringHelpers::ReadConsecutiveTexts(area, 4);
  return {std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3])};
}

}  // namespace

std::vector<uint8_t> ShortRecord1::ToBytes() const {
  if (items.size() > kMaxItems) {
    throw InvalidArgumentError(fmt::format("items: {0} items, at most {1}", items.size(), kMaxItems));
  }
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(version);
  r.out.U16(secondValue);
  ByteStringHelpers::WriteFixedText(r.out.Take(kNameBytes), name);
  // The field holds the items' size in bytes, not their number: 3 items are written as 6. The
  // image is sent whole, so the unused item slots go out as zeros.
  r.out.U16(static_cast<uint16_t>(items.size() * 2));
  for (const uint16_t item : items) r.out.U16(item);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord1 ShortRecord1::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord1 record;
  record.version = r.in.U16();
  record.secondValue = r.in.U16();
  record.name = ByteStringHelpers::ReadFixedText(r.in.Bytes(kNameBytes));
  // Halving undoes the byte count and drops an odd byte, so 7 gives 3 items. The cap keeps the
  // reads inside the record: 500 would name 250 items and gives 112. The count is not checked
  // against the frame's length, so items past its end come out as 0.
  const std::size_t count = std::min<std::size_t>(r.in.U16() / 2, kMaxItems);
  record.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) record.items.push_back(r.in.U16());
  return record;
}

std::vector<uint8_t> ShortRecord2::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.WriteGuid(id);
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(kTextArea), text);
  // The fixed part is 257 - 238 = 19 bytes; adding what the text used leaves the rest of its area
  // off the wire.
  return r.ShortFrame(kCode, kSize - kTextArea + used);
}

ShortRecord2 ShortRecord2::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord2 record;
  record.id = r.in.ReadGuid();
  record.text = ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(kTextArea));
  return record;
}

std::vector<uint8_t> ShortRecord3::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(value);
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(kTextArea), text);
  return r.ShortFrame(kCode, kSize - kTextArea + used);
}

ShortRecord3 ShortRecord3::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord3 record;
  record.value = r.in.U16();
  record.text = ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(kTextArea));
  return record;
}

std::vector<uint8_t> EncodeShortInt32(uint8_t code, int32_t value) {
  // The codes differ only in the code byte, so the size of ShortRecord5 serves them all.
  if (!IsShortInt32Code(code)) throw InvalidArgumentError(fmt::format("{0} is not a 32-bit short-message code", code));
  OutgoingRecord<ShortRecord5::kSize> r(kHeader);
  r.out.I32(value);
  return r.ShortFrame(code, ShortRecord5::kSize);
}

// Does not look at the frame's code; the caller must already have chosen this record by it.
int32_t DecodeShortInt32(std::span<const uint8_t> frame) {
  IncomingShort<ShortRecord5::kSize> r(frame);
  return r.in.I32();
}

std::vector<uint8_t> ShortRecord7::ToBytes() const {
  // The code is an open field and Decode keeps whatever the frame carried, so it is checked here,
  // before a frame is built.
  if (code != kFlagCode && code != kNoFlagCode) {
    throw InvalidArgumentError(fmt::format("code {0} is neither {1} nor {2}", code, kFlagCode, kNoFlagCode));
  }
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(value);
  return r.ShortFrame(code, kSize);
}

ShortRecord7 ShortRecord7::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.header.code, r.in.U16()};
}

std::vector<uint8_t> EncodeShortText(uint8_t code, std::string_view text) {
  // A size of 0 doubles as the mark of an unknown code. The image has room for the largest area,
  // but the text gets only its own code's share: 64 bytes for code 10, although 240 are there.
  const std::size_t areaBytes = ShortTextAreaSize(code);
  if (areaBytes == 0) throw InvalidArgumentError(fmt::format("{0} is not a one-text short-message code", code));
  OutgoingRecord<kHeader + kMaxTextArea> r(kHeader);
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(areaBytes), text);
  return r.ShortFrame(code, kHeader + used);
}

std::string DecodeShortText(std::span<const uint8_t> frame, std::size_t areaBytes) {
  IncomingShort<kHeader + kMaxTextArea> r(frame);
  // The cap keeps a larger areaBytes from reading past the image.
  return ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(std::min(areaBytes, kMaxTextArea)));
}

std::vector<uint8_t> ShortRecord18::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(leading);
  r.out.WriteGuid(firstId);
  r.out.WriteGuid(secondId);
  std::string texts = text;
  // Both texts are encoded as one run with a zero byte between them. A second text that is present
  // but empty still adds that byte, which is how Decode tells it from none: for "ab" the frame is
  // 41 bytes with an empty second text and 40 without one.
  if (secondText) {
    texts.push_back('\0');
    texts += *secondText;
  }
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(kTextArea), texts);
  return r.ShortFrame(kCode, kSize - kTextArea + used);
}

ShortRecord18 ShortRecord18::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord18 record;
  record.leading = r.in.U16();
  record.firstId = r.in.ReadGuid();
  record.secondId = r.in.ReadGuid();
  const auto area = r.in.Bytes(kTextArea);
  record.text = ByteStringHelpers::ZeroTerminatedToText(area);
  // A second text is there only when the frame goes on past the first text's
  // zero byte, which sits at frame offset 37 + t; the frame's last byte is at
  // L + 1. Without one, SecondText() is empty all the same.
  const std::size_t t = record.text.size();
  // With "ab", t is 2 and the zero byte sits at 39. L = 38 puts the frame's last byte there too,
  // so there is no second text; L = 39 gives an empty one. The test against the area's size keeps
  // subspan in bounds when the first text fills the area and has no zero byte.
  if (37 + t < std::size_t{r.header.length} + 1 && t + 1 < area.size()) {
    record.secondText = ByteStringHelpers::ZeroTerminatedToText(area.subspan(t + 1));
  }
  return record;
}

std::vector<uint8_t> ShortRecord64::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(value);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord64 ShortRecord64::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.in.U16()};
}

std::vector<uint8_t> ShortRecord65::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I64(value);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord65 ShortRecord65::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.in.I64()};
}

ShortRecord69 ShortRecord69::Make(uint16_t value1, uint16_t value2, std::span<const uint16_t> words) {
  if (words.size() < 4) {
    throw InvalidArgumentError(fmt::format("words: {0} given, 4 needed", words.size()));
  }
  return {value1, value2, {words[0], words[1], words[2], words[3]}};
}

std::vector<uint8_t> ShortRecord69::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(value1);
  r.out.U16(value2);
  for (const uint16_t word : words) r.out.U16(word);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord69 ShortRecord69::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord69 record;
  record.value1 = r.in.U16();
  record.value2 = r.in.U16();
  for (auto& word : record.words) word = r.in.U16();
  return record;
}

std::vector<uint8_t> ShortRecord73::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(value);
  r.out.I64(time);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord73 ShortRecord73::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord73 record;
  record.value = r.in.U16();
  record.time = r.in.I64();
  return record;
}

std::vector<uint8_t> ShortRecord76::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I32(value1);
  r.out.I32(value2);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord76 ShortRecord76::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord76 record;
  record.value1 = r.in.I32();
  record.value2 = r.in.I32();
  return record;
}

std::vector<uint8_t> ShortRecord77::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.WriteGuid(id);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord77 ShortRecord77::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.in.ReadGuid()};
}

ShortRecord128 ShortRecord128::Make(std::span<const HostOptionEntry> entries) {
  std::vector<uint8_t> list;
  for (const auto& entry : entries) entry.WriteTo(list);
  ShortRecord128 record;
  // The list is built in full first, so its length is known before it goes into the fixed area.
  ByteStringHelpers::Resize(record.area, list);
  return record;
}

std::vector<uint8_t> ShortRecord128::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.Bytes(area);
  return r.ShortFrame(kCode, kSize);
}

ShortRecord128 ShortRecord128::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord128 record;
  const auto area = r.in.Bytes(kAreaBytes);
  std::copy(area.begin(), area.end(), record.area.begin());
  return record;
}

ShortRecord129 ShortRecord129::Make(std::span<const HostOptionEntry> entries) {
  ShortRecord129 record;
  for (const auto& entry : entries) {
    // Remembers where the entry starts so that it can be taken out whole. At 230 bytes, an entry
    // with a 10-byte value needs 13 more, reaches 243 and is cut back to 230. A value over 255
    // bytes, whose length byte would lose its high bits, exceeds the limit by itself and so never
    // stays in the list.
    const std::size_t before = record.list.size();
    entry.WriteTo(record.list);
    if (record.list.size() > kMaxListBytes) {
      NetClientLog().Warning(log_module::kClient,
                             "host-option list full at {0} bytes: option {1} and any after it left out", before,
                             entry.id);
      record.list.resize(before);
      break;
    }
  }
  return record;
}

std::vector<HostOptionEntry> ShortRecord129::GetEntries() const {
  // The list may have been filled by hand or decoded from a frame with up to 254 list bytes, so
  // the limit is checked again here.
  if (list.size() > kMaxListBytes) {
    throw InvalidArgumentError(
        fmt::format("host-option list of {0} bytes, at most {1}", list.size(), kMaxListBytes));
  }
  return ReadHostOptionList(list);
}

std::vector<uint8_t> ShortRecord129::ToBytes() const {
  if (list.size() > kMaxListBytes) {
    throw InvalidArgumentError(
        fmt::format("host-option list of {0} bytes, at most {1}", list.size(), kMaxListBytes));
  }
  OutgoingRecord<kHeader + kMaxListBytes> r(kHeader);
  r.out.Bytes(list);
  return r.ShortFrame(kCode, kHeader + list.size());
}

ShortRecord129 ShortRecord129::Decode(std::span<const uint8_t> frame) {
  // The image is as large as the longest frame because L may be 255, which means 254 list bytes
  // after the 3-byte header. The header check has refused L = 0, so L - 1 cannot wrap around.
  IncomingShort<kMaxFrameBytes> r(frame);
  const auto list = r.in.Bytes(std::size_t{r.header.length} - 1);
  return {std::vector<uint8_t>(list.begin(), list.end())};
}

std::vector<uint8_t> ShortRecord130::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I64(value64);
  r.out.I32(value32);
  r.out.WriteGuid(firstId);
  r.out.WriteGuid(secondId);
  const auto room = r.out.Take(kAreaBytes).first(kTextRoom);
  std::size_t at = 0;
  // Each text starts where the last one written ended. With texts of 100, 120 and 20 bytes the
  // second does not fit in the 210 and leaves the position alone, so the third follows the first
  // and is decoded as the second.
  for (const auto& text : texts) at += ByteStringHelpers::WriteText(room, at, text);
  // One byte less than the image: 258 would need a length of 256, which the length byte would
  // store as 0.
  return r.ShortFrame(code, kMaxFrameBytes);
}

ShortRecord130 ShortRecord130::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecord130 record;
  record.code = r.header.code;
  record.value64 = r.in.I64();
  record.value32 = r.in.I32();
  record.firstId = r.in.ReadGuid();
  record.secondId = r.in.ReadGuid();
  record.texts = ReadFourTexts(r.in.Bytes(kAreaBytes));
  return record;
}

ShortRecordA ShortRecordA::Decode(std::span<const uint8_t> frame) {
  // The image is 3 + 48 + 4 + 203 = 258 bytes and a frame has at most 257, so the area's last byte
  // is zero and ends a text that runs up to it.
  IncomingShort<kSize> r(frame);
  ShortRecordA record;
  record.code = r.header.code;
  record.firstId = r.in.ReadGuid();
  record.secondId = r.in.ReadGuid();
  record.thirdId = r.in.ReadGuid();
  record.value = r.in.I32();
  record.texts = ReadFourTexts(r.in.Bytes(kAreaBytes));
  return record;
}

ShortRecordB ShortRecordB::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  ShortRecordB record;
  record.value = r.in.I32();
  record.byte1 = r.in.U8();
  record.byte2 = r.in.U8();
  record.word = r.in.U16();
  record.value64 = r.in.I64();
  record.text = ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(kTextArea));
  return record;
}

ShortRecordC ShortRecordC::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.in.I64()};
}

std::vector<uint8_t> ShortTextRecord::ToBytes() const {
  // The area alone would let 254 bytes through. With the header and the zero byte that makes 258,
  // one more than a frame can hold, while 253 gives exactly 257.
  if (text.size() > kMaxTextBytes) {
    throw InvalidArgumentError(
        fmt::format("a text of {0} bytes does not fit in a short message, at most {1}", text.size(), kMaxTextBytes));
  }
  OutgoingRecord<kSize> r(kHeader);
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(kTextArea), text);
  return r.ShortFrame(code, kHeader + used);
}

ShortTextRecord ShortTextRecord::Decode(std::span<const uint8_t> frame) {
  IncomingShort<kSize> r(frame);
  return {r.header.code, ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(kTextArea))};
}

// The length counts only the code byte after it, hence 1.
std::vector<uint8_t> HeaderOnlyShortMessage::ToBytes() const { return {frame_byte::kShortMessage, 1, code}; }

HeaderOnlyShortMessage HeaderOnlyShortMessage::Decode(std::span<const uint8_t> frame) {
  // Only the header is read, so bytes after the code are ignored.
  return {WireHeader::Read(frame).code};
}

}  // namespace korvi
