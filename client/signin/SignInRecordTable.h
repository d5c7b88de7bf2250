// The one table of the sign-in's record types: which payload each received
// type carries, which reader event it raises and whether it ends the read; and
// the types the client sends. The client's record reader and the test host's
// side of the exchange both read it, so the two can never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvi::signin {

namespace record_type {
// Sent by the client.
constexpr int32_t kNtlmNegotiate = 101;     // EnvelopeTokenPayload
constexpr int32_t kNtlmAuthenticate = 102;  // BytesPayload
constexpr int32_t kResultCode = 105;        // ValuePayload
constexpr int32_t kProofRejected = 211;     // no payload
constexpr int32_t kSignedKeyAnswer = 303;   // KeyAnswerPayload, signed
constexpr int32_t kKeyReply = 306;          // KeyReplyPayload (both ways)
constexpr int32_t kKeyOffer = 409;          // KeyOfferPayload (both ways)
constexpr int32_t kValue = 410;             // ValuePayload (both ways)
constexpr int32_t kSecretAttributes = 702;  // TextAttributesPayload
constexpr int32_t kCredentialStart = 720;   // TripleValuePayload
constexpr int32_t kAcceptedStep = 722;      // no payload
// Received by the client.
constexpr int32_t kVersionList = 201;
constexpr int32_t kVersionText = 202;
constexpr int32_t kMethodOffer = 203;
constexpr int32_t kChallenge = 204;
constexpr int32_t kSignedKeyOffer = 403;
constexpr int32_t kEndNotice = 208;
constexpr int32_t kNoticeA = 405;
constexpr int32_t kNoticeB = 721;
constexpr int32_t kNoticeC = 601;
constexpr int32_t kNoticeD = 602;
constexpr int32_t kCode = 603;
constexpr int32_t kNumber = 701;
constexpr int32_t kFinalValue = 703;
}  // namespace record_type

// The three single records of the credential-mode steps, each a different one.
constexpr int32_t kCredentialStartRecord = record_type::kCredentialStart;  // TripleValuePayload(11, 11)
constexpr int32_t kRefusalRecord = record_type::kValue;                    // ValuePayload(222)
constexpr int32_t kAfterAcceptedReplyRecord = record_type::kAcceptedStep;  // no payload
constexpr uint32_t kRefusalValue = 222;
constexpr uint32_t kCredentialStartValue = 11;

enum class PayloadKind : uint8_t {
  None,
  VersionedList,
  VersionedText,
  MethodOffer,
  Bytes,
  SignedKeyOffer,
  KeyOffer,
  KeyReply,
  Value,        // a ValuePayload handed on whole
  ValueNumber,  // a ValuePayload whose value alone is handed on
};

// The sixteen events of the record reader, in their declared order.
enum class RecordEvent : uint8_t {
  VersionListReceived,
  VersionTextReceived,
  MethodOfferReceived,
  ChallengeReceived,
  SignedKeyOfferReceived,
  EndNoticeReceived,
  NoticeAReceived,
  NoticeBReceived,
  NoticeCReceived,
  NoticeDReceived,
  CodeReceived,
  NumberReceived,
  KeyReplyReceived,
  KeyOfferReceived,
  ValueReceived,
  FinalValueReceived,
};

// What the negotiator does when a final event arrives.
enum class FinalAnswer : uint8_t {
  None,                // not a final event
  Complete,            // raise Completed
  AcceptThenComplete,  // security Complete(true), then raise Completed
  NoticeThenComplete,  // credentials SignInNotice, then raise Completed
  FinishOk,            // Finish(0)
  RejectThenFinishOk,  // security Complete(false), then Finish(0)
  FinishUnusable,      // Finish(0xC004C066)
  ReportFailure,       // raise Failed with the record's value as result code
};

struct ReceivedRecordRule {
  int32_t type;
  PayloadKind payload;
  RecordEvent event;
  bool endsRead;  // true: the reader's caller stops reading after this record
  FinalAnswer answer;
  std::string_view name;  // for log lines
};

std::span<const ReceivedRecordRule> ReceivedRecordRules();
// The rule of a received type; nullopt for a type the client refuses.
std::optional<ReceivedRecordRule> FindReceivedRule(int32_t type);
// The received type that raises the event (the test host sends by event).
int32_t ReceivedTypeOf(RecordEvent event);

}  // namespace korvi::signin
