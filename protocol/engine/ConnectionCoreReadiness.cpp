// The peer's announcements of itself and its session, and the readiness check
// that establishes the session once per reset.
#include "protocol/engine/ConnectionCore.h"

namespace korvi {
namespace {

using log_module::kMessages;

}  // namespace

// The callbacks keep a bare pointer to this core, so they must not run once it is gone. The
// tracker calls the first when readiness is met, and the second afterwards if a channel request is
// held by then.
ReadinessTracker::Actions ConnectionCore::ReadinessActions() {
  return ReadinessTracker::Actions{
      [this] { RaiseSessionEvents(); },
      [this](uint8_t channel, int32_t value) { OpenChannel(channel, value); },
  };
}

void ConnectionCore::ResetReadiness() { readiness_.Reset(); }

// Both opening forms end here. The peer's announcements may already be in by then, so the sent
// opening can be the last condition missing and has to trigger the check itself.
void ConnectionCore::MarkOpeningSent() {
  readiness_.Mark(Received::OpeningSent);
  CheckReady();
}

void ConnectionCore::CheckReady() { readiness_.CheckReady(mode_, kind_); }

// Runs inside the tracker's CheckReady with the tracker's lock released. The opening's deadline is
// settled before the events, so the time subscribers take cannot count against it.
void ConnectionCore::RaiseSessionEvents() {
  log_.Debug(kMessages, "session established in mode {0}", mode_);
  // The host has announced itself; what follows has waits of its own (the sign-in's).
  opening_.Settle();
  // The lock lives only as long as this lambda: the arguments are built from one consistent set of
  // host fields, and subscribers are not called under state_mutex_.
  SessionInfoReceived.RaiseWith([&] {
    std::lock_guard lock(state_mutex_);
    return SessionInfoArgs{host_id1_,           host_id2_,           host_text1_, host_text2_, peer_version_.load(),
                           connect_result_info_, connect_result_kind_};
  });
  SessionEstablished.RaiseWith([] { return SessionEstablishedArgs{}; });
}

// Peer value.
void ConnectionCore::OnShortMessage01(const ShortRecord15& record) {
  log_.Debug(kMessages, "peer value {0}", record.UnsignedValue());
  // Only the arrival counts for readiness; the value itself is logged and not kept here.
  readiness_.Mark(Received::PeerValue);
  CheckReady();
}

// Peer reason: the end report prefers it.
void ConnectionCore::OnShortMessage02(const ShortRecord6& record) {
  log_.Debug(kMessages, "peer reason {0}", record.value);
  // Stored before the event, so NotifyEnded finds it whatever a subscriber does. A reason of 0
  // counts there as none: without an abort code or our own close, the end is reported as
  // kConnectionEnded.
  peer_reason_.store(record.value);
  PeerReasonReceived.RaiseWith([&] { return PeerReasonArgs{record.value}; });
}

// Peer identity.
void ConnectionCore::OnShortMessage03(const ShortRecord2& record) {
  log_.Debug(kMessages, "peer identity {0}", record.text);
  {
    std::lock_guard lock(state_mutex_);
    // These two fields are shared with the host information message; whichever of the two messages
    // comes last sets them.
    host_id1_ = record.id;
    host_text1_ = record.text;
  }
  // No readiness rule asks for PeerId, so no check follows.
  readiness_.Mark(Received::PeerId);
}

// Host information.
void ConnectionCore::OnShortMessage04(const ShortRecord18& record) {
  log_.Debug(kMessages, "host information {0}, {1}", record.text, record.SecondText());
  {
    // The lock must end before CheckReady, which may run RaiseSessionEvents on this same thread
    // and take state_mutex_ again. The fields are filled first because that event reports them.
    std::lock_guard lock(state_mutex_);
    host_id1_ = record.firstId;
    host_id2_ = record.secondId;
    host_text1_ = record.text;
    host_text2_ = record.SecondText();
  }
  readiness_.Mark(Received::HostInfo);
  CheckReady();
}

// Peer hello (long form).
void ConnectionCore::OnShortMessage05(const ShortRecord1& record) {
  log_.Debug(kMessages, "peer hello: version {0}, {1}, {2}", record.version, record.secondValue, record.name);
  const uint16_t version = readiness_.AcceptHello(record.version);
  // Stored before the answer, because SendShortOpening reads the version from here to send it back
  // and to decide on the encryption flag.
  peer_version_.store(version);
  log_.Debug(kMessages, "protocol version in force {0}", version);
  if (mode_ != 0) SendShortOpening();
  if (!readiness_.UpgradeExpected()) CheckReady();
}

// Peer version (short form).
void ConnectionCore::OnShortMessage06(const ShortRecord64& record) {
  log_.Debug(kMessages, "peer version {0}", record.value);
  const auto outcome = readiness_.AcceptVersion(record.value, IsUnsecuredTransport());
  peer_version_.store(outcome.version);
  if (outcome.expectUpgrade) {
    // The tracker has already recorded the expected upgrade, so RefuseUnexpectedUpgrade lets the
    // peer's upgrade message through once it follows.
    if (auto sender = Sender()) sender->SendCode20();
  }
  // With an upgrade expected, OnStreamSwitched makes this check after reader and writer have moved
  // to the new stream.
  if (!readiness_.UpgradeExpected()) CheckReady();
  // This covers mode 0 only; in the other modes SendShortOpening sends the same flag, for versions
  // below 10.
  if (outcome.version < ReadinessTracker::kUpgradeVersion && mode_ == 0 && Cipher()) {
    if (auto sender = Sender()) sender->SendFlagCode7(true);
  }
}

// Value notice.
void ConnectionCore::OnShortMessage08(const ShortRecord7& record) {
  log_.Debug(kMessages, "value notice {0}", record.value);
  ValueNotice.RaiseWith([&] { return NoticeValueArgs{record.value}; });
}

// Encryption notice: the receiver has already switched its decryption.
void ConnectionCore::OnShortMessage09(const ShortRecord7& record) {
  log_.Debug(kMessages, "encryption notice {0}", record.value);
  encryption_announced_.store(record.value != 0);
  EncryptionNotice.RaiseWith([&] { return NoticeValueArgs{record.value}; });
}

// Peer text.
void ConnectionCore::OnShortMessage10(const ShortRecord9& record) {
  log_.Debug(kMessages, "peer text {0}", record.text);
  // Raised before the mark, so subscribers get the text ahead of the session events this message
  // may set off.
  PeerTextReceived.RaiseWith([&] { return PeerTextArgs{record.text}; });
  readiness_.Mark(Received::PeerText);
  CheckReady();
}

// Status.
void ConnectionCore::OnShortMessage12(const ShortRecord66& record) { RaiseStatusChanged(record.value); }

// Text notice.
void ConnectionCore::OnShortMessage13(const ShortTextRecord& record) {
  log_.Debug(kMessages, "text notice {0}", record.text);
  TextNotice.RaiseWith([&] { return TextNoticeArgs{record.text}; });
}

// Peer GUID.
void ConnectionCore::OnShortMessage18(const ShortRecord77& record) {
  log_.Debug(kMessages, "peer GUID");
  std::lock_guard lock(state_mutex_);
  peer_guid_ = record.id;
}

// Peer number.
void ConnectionCore::OnShortMessage19(const ShortRecord65& record) {
  log_.Debug(kMessages, "peer number {0}", record.value);
  // The number is stored before the flag, so a reader in ReceivedPeerNumber that sees the flag set
  // also finds a received number.
  peer_number_.store(record.value);
  peer_number_received_.store(true);
}

// The separate flag tells a received 0 from no number at all.
std::optional<int64_t> ConnectionCore::ReceivedPeerNumber() const {
  if (!peer_number_received_.load()) return std::nullopt;
  return peer_number_.load();
}

// Timed notice.
void ConnectionCore::OnShortMessage24(const ShortRecord73& record) {
  log_.Debug(kMessages, "timed notice {0}, kind {1}", record.time, record.LowByte());
  TimedNotice.RaiseWith([&] { return TimedNoticeArgs{record.time, record.LowByte()}; });
}

}  // namespace korvi
