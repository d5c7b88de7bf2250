// Which of the engine's events stands for each notification the connection
// reacts to, and the reactions that pass them on to the host and the owner.
//
// The engine's event       -> the connection's notification
//   SessionEstablished     -> transport connected, then SessionEstablished and SessionEstablishedEx
//   StatusChanged          -> status reported
//   ConnectionFailed       -> error occurred
//   PeerReasonReceived     -> failed with a result code (non-zero reasons only)
//   Disconnected           -> closed
//   PeerSignalReceived     -> notice
//   PeerRecordReceived     -> ready notice A (the decoded record as reference)
//   PeerRecord2Received    -> ready notice B
//   SessionInfoReceived    -> session information; its two host identities are host values A and B
//   PeerErrorReceived      -> peer failure
//   FiveByteValueReceived  -> value A
//   ByteNoticeReceived     -> value B
//   Value32Received        -> value C
//   DataNoticeReceived     -> short pair (first, second, the four words as reference)
//   TimedNotice            -> wide value (time, kind as the number)
//   ChannelTextReceived    -> peer record (value, word, text as reference)
//   ChannelIdentityReceived-> identifier or value
//   EncryptionNotice       -> short notice A
//   ValueNotice            -> short notice B
//   ChannelCountersReceived-> triple (word, three values)
//   FlaggedTextReceived    -> mixed record (value, two bytes, stamp, text as reference)
//   Value64Received        -> 64-bit value
//   ChannelIntsReceived    -> byte set (flag, 0, six values; the flag alone when absent)
//   ChannelValueReceived   -> channel value
//   ChannelBlockReceived   -> chunk (kind 129, flag = first data byte)
// PeerTextReceived, TextNotice, BlockReceived and Block2Received reach no
// notification of the connection and are not subscribed.
#include <cstdio>

#include "client/connection/ClientConnection.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

using log_module::kClient;

// The kind a chunk of a channel data block carries: the block's message code.
constexpr uint8_t kChannelBlockKind = ChannelRecord129::kCode;

ChunkHolder ChunkOf(const ChannelRecord129& record) {
  const uint8_t flag = record.data.empty() ? 0 : record.data.front();
  return ChunkHolder(kChannelBlockKind, flag, record.data);
}

ByteIntSetEventArgs ByteSetOf(const ChannelIntsArgs& a) {
  if (!a.present) return ByteIntSetEventArgs(a.flag);
  const auto& v = a.values;
  return ByteIntSetEventArgs(a.flag, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

void ClientConnection::SubscribeEngine(ConnectionCore& core) {
  std::vector<Subscription> subs;
  subs.push_back(core.StatusChanged.Subscribe([this](const StatusChangedArgs& a) { OnEngineStatus(a.status); }));
  subs.push_back(core.ConnectionFailed.Subscribe([this](const ConnectionFailedArgs& a) { OnEngineError(a.error); }));
  subs.push_back(core.Disconnected.Subscribe([this](const DisconnectedArgs& a) { OnEngineClosed(a.code); }));
  subs.push_back(core.PeerReasonReceived.Subscribe([this](const PeerReasonArgs& a) {
    if (a.reason != 0) OnEngineFailed(a.reason);
  }));
  subs.push_back(core.SessionEstablished.Subscribe([this](const SessionEstablishedArgs& a) {
    OnTransportConnected();
    SessionEstablished.Raise(a);
    SessionEstablishedEx.Raise(a);
  }));
  subs.push_back(core.SessionInfoReceived.Subscribe([this](const SessionInfoArgs& a) {
    log_.Debug(kClient, "session information: host {0} / {1}, texts '{2}' / '{3}', peer version {4}",
               GuidToText(a.hostId1), GuidToText(a.hostId2), a.hostText1, a.hostText2, a.peerVersion);
    OnHostValue(false, a.hostId1);
    OnHostValue(true, a.hostId2);
    SessionInfo.Raise(a);
  }));
  subs.push_back(core.PeerSignalReceived.Subscribe([this](const PeerSignalArgs&) { OnNotice(); }));
  subs.push_back(core.PeerRecordReceived.Subscribe([this](const PeerRecordArgs& a) { OnReadyNotice(false, a); }));
  subs.push_back(core.PeerRecord2Received.Subscribe([this](const PeerRecordArgs& a) { OnReadyNotice(true, a); }));
  subs.push_back(core.PeerErrorReceived.Subscribe([this](const PeerErrorArgs& a) {
    PeerFailure.RaiseWith([&] {
      return ConnectionEventArgs(std::make_exception_ptr(ResultCodePairException(a.first, a.second)));
    });
  }));
  subs.push_back(
      core.FiveByteValueReceived.Subscribe([this](const FiveByteValueArgs& a) { OnValueNotice(0, a.value); }));
  subs.push_back(core.ByteNoticeReceived.Subscribe([this](const ByteNoticeArgs& a) { OnValueNotice(1, a.value); }));
  subs.push_back(core.Value32Received.Subscribe([this](const Value32Args& a) { OnValueNotice(2, a.value); }));
  subs.push_back(core.DataNoticeReceived.Subscribe([this](const DataNoticeArgs& a) {
    OnShortPair(ShortPairEventArgs(a.first, a.second, Reference(a.words)));
  }));
  subs.push_back(core.TimedNotice.Subscribe(
      [this](const TimedNoticeArgs& a) { OnWideValue(WideIntEventArgs(a.time, a.kind)); }));
  subs.push_back(core.ChannelTextReceived.Subscribe([this](const ChannelTextArgs& a) {
    OnPeerRecord(UIntShortObjectEventArgs(a.value, a.word, Reference(a.text)));
  }));
  subs.push_back(core.ChannelIdentityReceived.Subscribe([this](const ChannelIdentityArgs& a) {
    OnIdOrValue(a.id ? OptionalIdEventArgs(*a.id) : OptionalIdEventArgs(a.number.value_or(0)));
  }));
  subs.push_back(core.EncryptionNotice.Subscribe(
      [this](const NoticeValueArgs& a) { log_.Debug(kClient, "short notice A {0}", a.value); }));
  subs.push_back(core.ValueNotice.Subscribe(
      [this](const NoticeValueArgs& a) { log_.Debug(kClient, "short notice B {0}", a.value); }));
  subs.push_back(core.ChannelCountersReceived.Subscribe([this](const ChannelCountersArgs& a) {
    TripleReceived.RaiseWith([&] {
      return ShortTripleIntEventArgs(a.word, static_cast<int32_t>(a.first), static_cast<int32_t>(a.second),
                                     static_cast<int32_t>(a.third));
    });
  }));
  subs.push_back(core.FlaggedTextReceived.Subscribe([this](const FlaggedTextArgs& a) {
    RecordReceived.RaiseWith(
        [&] { return MixedRecordEventArgs(a.value, a.first, a.second, a.stamp, Reference(a.text)); });
  }));
  subs.push_back(core.Value64Received.Subscribe(
      [this](const Value64Args& a) { Int64Received.RaiseWith([&] { return Int64EventArgs(a.value); }); }));
  subs.push_back(core.ChannelIntsReceived.Subscribe(
      [this](const ChannelIntsArgs& a) { ByteSetReceived.RaiseWith([&] { return ByteSetOf(a); }); }));
  subs.push_back(
      core.ChannelValueReceived.Subscribe([this](const ChannelValueArgs& a) { OnChannelValue(a.value); }));
  subs.push_back(core.ChannelBlockReceived.Subscribe([this](const ChannelBlockArgs& a) {
    if (!ChunkReceived.HasSubscribers()) return;
    OnChunk(ChunkOf(a.record));
  }));
  std::lock_guard lock(close_mutex_);
  std::swap(engine_subscriptions_, subs);
}

IConnectionHostEvents* ClientConnection::ExtendedHostEvents() const {
  if (!host_ || !extended_notifications_) return nullptr;
  return dynamic_cast<IConnectionHostEvents*>(host_);
}

void ClientConnection::OnReadyNotice(bool second, const Reference& reference) {
  log_.Debug(kClient, "ready notice {0}", second ? "B" : "A");
  if (!host_) return;
  if (second) {
    log_.Debug(kClient, "the session is ready");
    host_->OnSessionReady(reference);
  } else {
    host_->OnChannelReady(reference);
  }
}

void ClientConnection::OnHostValue(bool second, const Guid& value) {
  log_.Debug(kClient, "host value {0}: {1}", second ? "B" : "A", GuidToText(value));
  if (!host_) return;
  if (second) {
    host_->OnHostValueB(value);
  } else {
    host_->OnHostValueA(value);
  }
}

void ClientConnection::OnWideValue(const WideIntEventArgs& args) {
  log_.Debug(kClient, "wide value {0}, number {1}", args.Value, args.Number);
  if (!host_) return;
  switch (args.Number) {
    case 1:
      host_->OnWideValue(args.Value, false);
      break;
    case 2:
      host_->OnWideValue(args.Value, true);
      break;
    default:
      log_.Debug(kClient, "wide value with number {0} ignored", args.Number);
      break;
  }
}

void ClientConnection::OnPeerRecord(const UIntShortObjectEventArgs& args) {
  log_.Debug(kClient, "peer record {0}, code {1}", args.Number, args.Code);
  if (host_) host_->OnPeerRecord(args.Number, args.Code, args.Item);
}

void ClientConnection::OnValueNotice(int which, uint32_t value) {
  if (which != 2) log_.Debug(kClient, "value {0}: {1}", which == 0 ? "A" : "B", value);
  IConnectionHostEvents* events = ExtendedHostEvents();
  if (!events) return;
  switch (which) {
    case 0:
      events->OnValueA(value);
      break;
    case 1:
      events->OnValueB(value);
      break;
    default:
      events->OnValueC(value);
      break;
  }
}

void ClientConnection::OnNotice() {
  log_.Debug(kClient, "notice");
  if (IConnectionHostEvents* events = ExtendedHostEvents()) events->OnNotice();
}

void ClientConnection::OnIdOrValue(const OptionalIdEventArgs& args) {
  if (args.HasId) {
    log_.Debug(kClient, "identifier {0}", GuidToText(args.Id));
  } else {
    log_.Debug(kClient, "value {0}", args.Value);
  }
  if (IConnectionHostEvents* events = ExtendedHostEvents()) {
    if (args.HasId) {
      events->OnId(args.Id);
    } else {
      events->OnValue(args.Value);
    }
  }
  IdOrValueReceived.Raise(args);
}

void ClientConnection::OnShortPair(const ShortPairEventArgs& args) {
  ShortPairReceived.RaiseWith([&] { return ShortPairEventArgs(args.First, args.Second, args.Item); });
}

void ClientConnection::OnChannelValue(uint32_t value) {
  log_.Debug(kClient, "channel {0}: value {1}", handler_channel_.load(), value);
  ChannelValueReceived.RaiseWith([&] { return ConnectionChannelValueArgs(static_cast<int32_t>(value)); });
}

void ClientConnection::OnChunk(const ChunkHolder& chunk) {
  log_.Debug(kClient, "channel {0}: chunk with flag {1}", handler_channel_.load(), chunk.Flag);
  ChunkReceived.Raise(chunk);
}

}  // namespace korvi
