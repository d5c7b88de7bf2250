/*
 * Converts channel records to frames and back. Encoding writes the payload fields in order behind
 * the 4-byte header, and ChannelFrame then gets the code, the channel and the number of bytes to
 * send. Decoding takes the channel from the parsed header and reads the same fields in the same
 * order. No field carries a tag, so the call order alone fixes the offsets, and ToBytes and Decode
 * of a record must change together.
 */
#include "protocol/wire/ChannelMessages.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "protocol/wire/RecordImage.h"
#include "protocol/wire/ByteStringHelpers.h"

namespace korvi {
namespace {

constexpr std::size_t kHeader = WireHeaderExt::kBytes;

}  // namespace

std::vector<uint8_t> EncodeChannelValue(uint8_t code, uint8_t channel, uint16_t value) {
  // The static_assert in the layout guards only the record types; this function can be called with
  // any code, so it tests again at run time.
  if (code != ChannelRecord1::kCode && code != ChannelRecord4::kCode) {
    throw InvalidArgumentError(fmt::format("{0} is not a 16-bit channel-value code", code));
  }
  OutgoingRecord<ChannelRecord1::kSize> r(kHeader);
  r.out.U16(value);
  // Codes 1 and 4 share one layout, so the size of ChannelRecord1 serves both.
  return r.ChannelFrame(code, channel, ChannelRecord1::kSize);
}

// Self is the derived record, so callers get a ChannelRecord1 or ChannelRecord4 and not the shared
// base.
template <class Self, uint8_t Code>
Self ChannelValueLayout<Self, Code>::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  Self record;
  record.channel = r.header.channel;
  record.value = r.in.U16();
  return record;
}

std::vector<uint8_t> EncodeChannelNotice(uint8_t code, uint8_t channel) {
  if (code != ChannelRecord2::kCode && code != ChannelRecord133::kCode && code != ChannelRecord134::kCode) {
    throw InvalidArgumentError(fmt::format("{0} is not a channel-notice code", code));
  }
  // The length byte leaves out itself and the marker before it, so a bare 4-byte header carries 2.
  return {frame_byte::kChannelMessage, static_cast<uint8_t>(kHeader - 2), code, channel};
}

template <class Self, uint8_t Code>
Self ChannelNoticeLayout<Self, Code>::Decode(std::span<const uint8_t> frame) {
  Self record;
  // Read checks lengths only, not the marker or the code, so the caller must have picked the
  // record type from the code beforehand.
  record.channel = WireHeaderExt::Read(frame).channel;
  return record;
}

std::vector<uint8_t> EncodeChannelData(uint8_t code, uint8_t channel, std::span<const uint8_t> data) {
  if (code != ChannelRecord129::kCode && code != ChannelRecord137::kCode) {
    throw InvalidArgumentError(fmt::format("{0} is not a channel-data code", code));
  }
  OutgoingRecord<ChannelRecord129::kSize> r(kHeader);
  // The whole area is taken whatever the data size, so Resize can zero the rest and refuse more
  // than 240 bytes.
  ByteStringHelpers::Resize(r.out.Take(ChannelRecord129::kAreaBytes), data);
  // Ten data bytes make a 14-byte frame for code 129 but 244 bytes for code 137. Empty data under
  // code 129 leaves just the header.
  const std::size_t frameSize = code == ChannelRecord129::kCode ? kHeader + data.size() : ChannelRecord137::kSize;
  return r.ChannelFrame(code, channel, frameSize);
}

// Code 137 carries no data size: ten bytes sent come back as 240 with zeros behind them, so such a
// record does not compare equal after a round trip.
template <class Self, uint8_t Code>
Self ChannelDataLayout<Self, Code>::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  Self record;
  record.channel = r.header.channel;
  // A length byte naming more than the area is cut to the area: frame bytes
  // past the record are not part of it.
  const std::size_t count = Code == 129 ? std::min<std::size_t>(r.header.length - 2u, kAreaBytes) : kAreaBytes;
  // The length byte also counts code and channel, hence the 2 taken off: 12 means 10 data bytes,
  // and 255 means 253, cut to 240. A length below 2 would wrap here, but the header is refused
  // before that.
  const auto data = r.in.Bytes(count);
  record.data.assign(data.begin(), data.end());
  return record;
}

std::vector<uint8_t> ChannelOpenMessage::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U16(static_cast<uint16_t>(encoding));
  r.out.I32(parameter);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelOpenMessage ChannelOpenMessage::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelOpenMessage record;
  record.channel = r.header.channel;
  // The cast does not check the value, so one outside the named encodings is kept and the user of
  // the record must handle it.
  record.encoding = static_cast<ChannelEncoding>(r.in.U16());
  record.parameter = r.in.I32();
  return record;
}

std::vector<uint8_t> ChannelRecord64::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U32(value);
  r.out.U16(word);
  const std::size_t used = ByteStringHelpers::EncodeText(r.out.Take(kTextArea), text);
  // The fixed part is 250 - 240 = 10 bytes. "abc" uses 4 more with its zero byte, giving a 14-byte
  // frame; the longest text, 239 bytes, gives the full 250.
  return r.ChannelFrame(kCode, channel, kSize - kTextArea + used);
}

ChannelRecord64 ChannelRecord64::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelRecord64 record;
  record.channel = r.header.channel;
  record.value = r.in.U32();
  record.word = r.in.U16();
  // A short frame needs no special case, as its missing bytes read as zero and end the text. An
  // area without a zero byte yields 240 bytes, one more than ToBytes accepts.
  record.text = ByteStringHelpers::ZeroTerminatedToText(r.in.Bytes(kTextArea));
  return record;
}

std::vector<uint8_t> ChannelRecord66::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U32(value);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord66 ChannelRecord66::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  return {r.header.channel, r.in.U32()};
}

std::vector<uint8_t> ChannelRecord128::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  // Written as held; the default of 1 is not enforced.
  r.out.U16(leading);
  r.out.I32(value1);
  r.out.I32(value2);
  r.out.I32(value3);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord128 ChannelRecord128::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelRecord128 record;
  record.channel = r.header.channel;
  record.leading = r.in.U16();
  record.value1 = r.in.I32();
  record.value2 = r.in.I32();
  record.value3 = r.in.I32();
  return record;
}

std::vector<uint8_t> ChannelRecord132::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.U8(flag ? 1 : 0);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord132 ChannelRecord132::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  // Any non-zero byte becomes true and is sent again as 1, so re-encoding may change the byte.
  return {r.header.channel, r.in.U8() != 0};
}

std::vector<uint8_t> ChannelRecord135::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I32(flag1);
  r.out.I32(flag2);
  for (const int32_t value : values) r.out.I32(value);
  // The channel is the constant, so a frame decoded from another channel is re-encoded on channel
  // 1.
  return r.ChannelFrame(kCode, kChannel, kSize);
}

ChannelRecord135 ChannelRecord135::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelRecord135 record;
  record.flag1 = r.in.I32();
  record.flag2 = r.in.I32();
  for (auto& value : record.values) value = r.in.I32();
  return record;
}

std::vector<uint8_t> ChannelRecord136::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I32(flag);
  // Six values of 4 bytes from offset 8 end at byte 32, which is kSize.
  for (const int32_t value : values) r.out.I32(value);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord136 ChannelRecord136::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelRecord136 record;
  record.channel = r.header.channel;
  record.flag = r.in.I32();
  for (auto& value : record.values) value = r.in.I32();
  return record;
}

std::vector<uint8_t> ChannelRecord138::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I32(value1);
  r.out.I32(value2);
  // The third value is unsigned, unlike the first two; Decode must keep that difference.
  r.out.U32(value3);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord138 ChannelRecord138::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  ChannelRecord138 record;
  record.channel = r.header.channel;
  record.value1 = r.in.I32();
  record.value2 = r.in.I32();
  record.value3 = r.in.U32();
  return record;
}

std::vector<uint8_t> ChannelRecord160::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.I64(value);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord160 ChannelRecord160::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  return {r.header.channel, r.in.I64()};
}

std::vector<uint8_t> ChannelRecord161::ToBytes() const {
  OutgoingRecord<kSize> r(kHeader);
  r.out.WriteGuid(id);
  return r.ChannelFrame(kCode, channel, kSize);
}

ChannelRecord161 ChannelRecord161::Decode(std::span<const uint8_t> frame) {
  IncomingChannel<kSize> r(frame);
  return {r.header.channel, r.in.ReadGuid()};
}

// The Decode templates are defined in this source file and the header declares these instances
// extern, so other sources link against the ones made here. A new code needs its line in both
// places and a place in the layout's static_assert.
template struct ChannelValueLayout<ChannelRecord1, 1>;
template struct ChannelValueLayout<ChannelRecord4, 4>;
template struct ChannelNoticeLayout<ChannelRecord2, 2>;
template struct ChannelNoticeLayout<ChannelRecord133, 133>;
template struct ChannelNoticeLayout<ChannelRecord134, 134>;
template struct ChannelDataLayout<ChannelRecord129, 129>;
template struct ChannelDataLayout<ChannelRecord137, 137>;

}  // namespace korvi
