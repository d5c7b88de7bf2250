// Listener operations that only pass a decoded message on to an event, and
// those that only log it.
#include "protocol/engine/ConnectionCore.h"

namespace korvi {
namespace {

using log_module::kMessages;
using log_module::kRawFrames;

}  // namespace

// ---- Short messages ----

void ConnectionCore::OnShortMessage07() { log_.Debug(kRawFrames, "peer notice without payload"); }

// Logged only; no event carries this value and text.
void ConnectionCore::OnShortMessage11(const ShortRecord3& record) {
  log_.Debug(kMessages, "value and text {0}, {1}", record.value, record.text);
}

// Shares PeerRecordReceived with OnShortMessage16. The argument is a variant, so a subscriber must
// check which record type it holds: ShortRecord130 from here, ShortRecordA from there.
void ConnectionCore::OnShortMessage14(const ShortRecord130& record) {
  log_.Debug(kMessages, "peer record: {0}, {1}, {2}, {3}", record.value64, record.value32, record.texts[0],
             record.texts[1]);
  // The lambda may capture the record by reference because the event is raised before this method
  // returns. The argument itself holds a copy.
  PeerRecordReceived.RaiseWith([&] { return PeerRecordArgs{record}; });
}

// Same record type as OnShortMessage14 but a separate event, so subscribers can tell the two
// messages apart only by the event they listen to.
void ConnectionCore::OnShortMessage15(const ShortRecord130& record) {
  log_.Debug(kMessages, "second peer record: {0}, {1}, {2}, {3}", record.value64, record.value32, record.texts[0],
             record.texts[1]);
  PeerRecord2Received.RaiseWith([&] { return PeerRecordArgs{record}; });
}

void ConnectionCore::OnShortMessage16(const ShortRecordA& record) {
  log_.Debug(kMessages, "peer record: {0}, {1}, {2}", record.value, record.texts[0], record.texts[1]);
  PeerRecordReceived.RaiseWith([&] { return PeerRecordArgs{record}; });
}

// The ShortRecordA counterpart of OnShortMessage15: both raise PeerRecord2Received, with different
// variant alternatives.
void ConnectionCore::OnShortMessage17(const ShortRecordA& record) {
  log_.Debug(kMessages, "second peer record: {0}, {1}, {2}", record.value, record.texts[0], record.texts[1]);
  PeerRecord2Received.RaiseWith([&] { return PeerRecordArgs{record}; });
}

void ConnectionCore::OnShortMessage20(const ShortRecord69& record) {
  log_.Debug(kMessages, "data notice");
  // The order is swapped on purpose: value2 becomes first and value1 becomes second. With value1 =
  // 3 and value2 = 7, subscribers see first = 7 and second = 3.
  DataNoticeReceived.RaiseWith([&] { return DataNoticeArgs{record.value2, record.value1, record.words}; });
}

void ConnectionCore::OnShortMessage21(const ShortRecord128& record) {
  log_.Debug(kMessages, "block record, first byte {0}", record.area[0]);
  // The event's argument type is the record itself, so the lambda returns a copy of it and no
  // wrapper is built.
  Block2Received.RaiseWith([&] { return record; });
}

void ConnectionCore::OnShortMessage22() {
  log_.Debug(kMessages, "peer signal");
  PeerSignalReceived.RaiseWith([] { return PeerSignalArgs{}; });
}

void ConnectionCore::OnShortMessage23(const ShortRecord68& record) {
  log_.Debug(kMessages, "32-bit value {0}", record.UnsignedValue());
  Value32Received.RaiseWith([&] { return Value32Args{record.UnsignedValue()}; });
}

// Both codes are made unsigned before use, so the hex log and the event agree: -1 shows as
// 0xffffffff in both.
void ConnectionCore::OnShortMessage25(const ShortRecord76& record) {
  const auto first = static_cast<uint32_t>(record.value1);
  const auto second = static_cast<uint32_t>(record.value2);
  log_.Debug(kMessages, "peer error {0:#x}, {1:#x}", first, second);
  PeerErrorReceived.RaiseWith([&] { return PeerErrorArgs{first, second}; });
}

void ConnectionCore::OnShortMessage26(const ShortRecordB& record) {
  // The log shows only the lowest bit of value, while the event carries it whole: a value of 3 is
  // logged as flag 1 and delivered as 3. The two single bytes are delivered but not logged.
  log_.Debug(kMessages, "flagged text: {0}, flag {1}, {2}", record.value64, record.value & 1, record.text);
  FlaggedTextReceived.RaiseWith(
      [&] { return FlaggedTextArgs{record.value, record.byte1, record.byte2, record.value64, record.text}; });
}

void ConnectionCore::OnShortMessage27(const ShortRecordC& record) {
  log_.Debug(kMessages, "64-bit value {0}", record.value);
  Value64Received.RaiseWith([&] { return Value64Args{record.value}; });
}

// Logs the size of the list, not its contents, and raises no event.
void ConnectionCore::OnShortMessage30(const ShortRecord129& record) {
  log_.Debug(kMessages, "host-option list of {0} bytes", record.list.size());
}

// ---- Two- and five-byte messages ----

void ConnectionCore::OnTwoByteMessageFD(const TwoByteRecord& record) {
  log_.Debug(kRawFrames, "byte notice {0}", record.value);
  ByteNoticeReceived.RaiseWith([&] { return ByteNoticeArgs{record.value}; });
}

void ConnectionCore::OnTwoByteMessageFF(const ByteMessageFF& record) {
  log_.Debug(kMessages, "byte message {0}", record.value);
}

void ConnectionCore::OnFiveByteMessageFE(const Int32MessageFE& record) {
  // Converted once so that the log and the event show the same number; -2 becomes 4294967294 in
  // both.
  const auto value = static_cast<uint32_t>(record.value);
  log_.Debug(kMessages, "five-byte value {0}", value);
  FiveByteValueReceived.RaiseWith([&] { return FiveByteValueArgs{value}; });
}

// ---- Channel messages that name no participant ----

void ConnectionCore::OnChannelMessage64(const ChannelRecord64& record) {
  log_.Debug(kMessages, "channel text {0}, {1}, {2}", record.value, record.word, record.text);
  ChannelTextReceived.RaiseWith([&] { return ChannelTextArgs{record.value, record.word, record.text}; });
}

void ConnectionCore::OnChannelMessage66(const ChannelRecord66& record) {
  log_.Debug(kMessages, "channel value {0}", record.value);
  ChannelValueReceived.RaiseWith([&] { return ChannelValueArgs{record.value}; });
}

// The log prints the three counters as the record holds them, while the event converts them to
// unsigned. A counter of -1 is therefore logged as -1 but delivered as 4294967295.
void ConnectionCore::OnChannelMessage128(const ChannelRecord128& record) {
  log_.Debug(kMessages, "channel counters {0}, {1}, {2}, {3}", record.leading, record.value1, record.value2,
             record.value3);
  ChannelCountersReceived.RaiseWith([&] {
    return ChannelCountersArgs{record.leading, static_cast<uint32_t>(record.value1),
                               static_cast<uint32_t>(record.value2), static_cast<uint32_t>(record.value3)};
  });
}

void ConnectionCore::OnChannelMessage129(const ChannelRecord129& record) {
  // The emptiness test guards the read of the first byte. A logged 0 can thus mean either an empty
  // block or a block that starts with 0.
  log_.Debug(kMessages, "channel block on channel {0}, first byte {1}", record.channel,
             record.data.empty() ? 0 : record.data[0]);
  ChannelBlockReceived.RaiseWith([&] { return ChannelBlockArgs{record}; });
}

void ConnectionCore::OnChannelMessage134(const ChannelRecord134& record) {
  log_.Debug(kMessages, "channel notice on channel {0}", record.channel);
}

void ConnectionCore::OnChannelMessage135(const ChannelRecord135& record) {
  // A zero flag1 means no values came with the message. Subscribers are still told, with a default
  // argument: present is false and the flag and all six values are zero, whatever the record's
  // other fields hold.
  if (record.flag1 == 0) {
    log_.Debug(kMessages, "channel values absent");
    ChannelIntsReceived.RaiseWith([] { return ChannelIntsArgs{}; });
    return;
  }
  // Only the low eight bits are kept, so 0x101 would become 1.
  const auto flag = static_cast<uint8_t>(record.flag2);
  // Logs four of the six values, those at indexes 0, 1, 2 and 5; the event delivers all six.
  log_.Debug(kMessages, "channel values: flag {0}, {1}, {2}, {3}, {4}", flag, record.values[0], record.values[1],
             record.values[2], record.values[5]);
  ChannelIntsReceived.RaiseWith([&] { return ChannelIntsArgs{true, flag, record.values}; });
}

void ConnectionCore::OnChannelMessage136(const ChannelRecord136& record) {
  log_.Debug(kMessages, "channel switch on channel {0}", record.channel);
}

// Raises BlockReceived with a copy of the whole record, so subscribers also get the channel
// number. An empty block is still delivered and is logged with first byte 0.
void ConnectionCore::OnChannelMessage137(const ChannelRecord137& record) {
  log_.Debug(kMessages, "block record on channel {0}, first byte {1}", record.channel,
             record.data.empty() ? 0 : record.data[0]);
  BlockReceived.RaiseWith([&] { return record; });
}

// Only the channel number is logged; the values named in the text are neither printed nor passed
// on.
void ConnectionCore::OnChannelMessage138(const ChannelRecord138& record) {
  log_.Debug(kMessages, "channel values on channel {0}", record.channel);
}

void ConnectionCore::OnChannelMessage160(const ChannelRecord160& record) {
  log_.Debug(kMessages, "channel identity {0}", record.value);
  // Sets number and leaves id empty. OnChannelMessage161 does the reverse on the same event, so a
  // subscriber has to test which of the two is present.
  ChannelIdentityReceived.RaiseWith([&] { return ChannelIdentityArgs{record.value, std::nullopt}; });
}

// The channel number appears in the log only, as the event argument has no field for it. The id is
// the other way round: delivered but not logged.
void ConnectionCore::OnChannelMessage161(const ChannelRecord161& record) {
  log_.Debug(kMessages, "channel identity on channel {0}", record.channel);
  ChannelIdentityReceived.RaiseWith([&] { return ChannelIdentityArgs{std::nullopt, record.id}; });
}

}  // namespace korvi
