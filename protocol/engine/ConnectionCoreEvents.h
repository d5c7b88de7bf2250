// The 29 events through which a connection core reports what the peer
// announces, its own failures and its end. Each event has an argument record of
// its own (EncryptionNotice and ValueNotice share one); a record is built only
// when someone listens.
//
// Threads: an event is raised on the thread that triggers it (mostly the
// receive loop), synchronously and with no lock of the core held. A
// subscriber's exception passes into the raising operation.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "foundation/core/Event.h"
#include "foundation/text/Guid.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/ShortMessages.h"
#include "protocol/transport/Transport.h"

namespace korvi {

struct SessionEstablishedArgs {};

struct PeerTextArgs {
  std::string text;
};

struct TextNoticeArgs {
  std::string text;
};

// A connection status code: the transport's progress while connecting, or the
// peer's status message.
struct StatusChangedArgs {
  int32_t status = 0;
};

struct ConnectionFailedArgs {
  std::exception_ptr error;
};

// The result code the connection ended with: 0 after our own close, the
// peer's announced reason, or 0xC004C005 for an unexpected end.
struct DisconnectedArgs {
  int32_t code = 0;
};

struct PeerErrorArgs {
  uint32_t first = 0;
  uint32_t second = 0;
};

struct PeerReasonArgs {
  int32_t reason = 0;
};

struct ChannelValueArgs {
  uint32_t value = 0;
};

struct DataNoticeArgs {
  uint16_t first = 0;   // the record's u16 at offset 5
  uint16_t second = 0;  // the record's u16 at offset 3
  std::array<uint16_t, 4> words{};
};

struct PeerSignalArgs {};

struct TimedNoticeArgs {
  int64_t time = 0;
  int32_t kind = 0;
};

struct FiveByteValueArgs {
  uint32_t value = 0;
};

struct ByteNoticeArgs {
  uint32_t value = 0;
};

// Built from one of the two channel identity messages; only that one's value is set.
struct ChannelIdentityArgs {
  std::optional<int64_t> number;
  std::optional<Guid> id;
};

struct ChannelTextArgs {
  uint32_t value = 0;
  uint16_t word = 0;
  std::string text;
};

// Shared by EncryptionNotice and ValueNotice.
struct NoticeValueArgs {
  uint16_t value = 0;
};

struct SessionInfoArgs {
  Guid hostId1;
  Guid hostId2;
  std::string hostText1;
  std::string hostText2;
  uint16_t peerVersion = 0;
  std::any connectResultInfo;
  TransportKind connectResultKind = TransportKind::WebSocket;
};

// Built from one of the two peer record types, decoded whole.
struct PeerRecordArgs {
  std::variant<ShortRecord130, ShortRecordA> record;
};

struct ChannelCountersArgs {
  uint16_t word = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

struct FlaggedTextArgs {
  int32_t value = 0;
  uint8_t first = 0;
  uint8_t second = 0;
  int64_t stamp = 0;
  std::string text;
};

struct Value64Args {
  int64_t value = 0;
};

// When not present, the byte and the six values are zero.
struct ChannelIntsArgs {
  bool present = false;
  uint8_t flag = 0;
  std::array<int32_t, 6> values{};
};

struct Value32Args {
  uint32_t value = 0;
};

struct ChannelBlockArgs {
  ChannelRecord129 record;
};

// The events in their declaration order. Subscribe with e.g.
// `core.Disconnected.Subscribe([](const DisconnectedArgs& a) { ... })`.
struct ConnectionCoreEvents {
  Event<SessionEstablishedArgs> SessionEstablished;      // 1
  Event<PeerTextArgs> PeerTextReceived;                  // 2
  Event<TextNoticeArgs> TextNotice;                      // 3
  Event<StatusChangedArgs> StatusChanged;                // 4
  Event<ConnectionFailedArgs> ConnectionFailed;          // 5
  Event<DisconnectedArgs> Disconnected;                  // 6
  Event<PeerErrorArgs> PeerErrorReceived;                // 7
  Event<PeerReasonArgs> PeerReasonReceived;              // 8
  Event<ChannelRecord137> BlockReceived;                 // 9: the record itself
  Event<ShortRecord128> Block2Received;                  // 10: the record itself
  Event<ChannelValueArgs> ChannelValueReceived;          // 11
  Event<DataNoticeArgs> DataNoticeReceived;              // 12
  Event<PeerSignalArgs> PeerSignalReceived;              // 13
  Event<TimedNoticeArgs> TimedNotice;                    // 14
  Event<FiveByteValueArgs> FiveByteValueReceived;        // 15
  Event<ByteNoticeArgs> ByteNoticeReceived;              // 16
  Event<ChannelIdentityArgs> ChannelIdentityReceived;    // 17
  Event<ChannelTextArgs> ChannelTextReceived;            // 18
  Event<NoticeValueArgs> EncryptionNotice;               // 19
  Event<NoticeValueArgs> ValueNotice;                    // 20
  Event<SessionInfoArgs> SessionInfoReceived;            // 21
  Event<PeerRecordArgs> PeerRecordReceived;              // 22
  Event<PeerRecordArgs> PeerRecord2Received;             // 23
  Event<ChannelCountersArgs> ChannelCountersReceived;    // 24
  Event<FlaggedTextArgs> FlaggedTextReceived;            // 25
  Event<Value64Args> Value64Received;                    // 26
  Event<ChannelIntsArgs> ChannelIntsReceived;            // 27
  Event<Value32Args> Value32Received;                    // 28
  Event<ChannelBlockArgs> ChannelBlockReceived;          // 29

  // Unsubscribes everyone from all 29 events.
  void DropSubscribers();
};

}  // namespace korvi
