/*
 * Holds the rules for received records in one constant table and looks them up in both directions.
 * A reader of incoming records goes from type to rule, and a sender that thinks in events goes
 * from event back to type. Both lookups scan the rows in order and return the first match, so they
 * stay each other's inverse only while every type and every event has a single row.
 */
#include "client/signin/SignInRecordTable.h"

#include <array>

#include "foundation/core/KorviError.h"

namespace korvi::signin {
namespace {

using namespace record_type;

// The size must match the number of rows: a larger one would add zeroed rows that match type 0.
// The key reply ends the read although its answer is None, so endsRead cannot be derived from the
// answer column.
constexpr std::array<ReceivedRecordRule, 16> kRules = {{
    {kVersionList, PayloadKind::VersionedList, RecordEvent::VersionListReceived, false, FinalAnswer::None,
     "version list"},
    {kVersionText, PayloadKind::VersionedText, RecordEvent::VersionTextReceived, false, FinalAnswer::None,
     "version text"},
    {kMethodOffer, PayloadKind::MethodOffer, RecordEvent::MethodOfferReceived, false, FinalAnswer::None,
     "method offer"},
    {kChallenge, PayloadKind::Bytes, RecordEvent::ChallengeReceived, false, FinalAnswer::None, "challenge"},
    {kSignedKeyOffer, PayloadKind::SignedKeyOffer, RecordEvent::SignedKeyOfferReceived, false, FinalAnswer::None,
     "signed key offer"},
    {kKeyOffer, PayloadKind::KeyOffer, RecordEvent::KeyOfferReceived, false, FinalAnswer::None, "key offer"},
    {kKeyReply, PayloadKind::KeyReply, RecordEvent::KeyReplyReceived, true, FinalAnswer::None, "key reply"},
    {kValue, PayloadKind::Value, RecordEvent::ValueReceived, true, FinalAnswer::RejectThenFinishOk, "value"},
    {kEndNotice, PayloadKind::None, RecordEvent::EndNoticeReceived, true, FinalAnswer::AcceptThenComplete,
     "end notice"},
    {kNoticeA, PayloadKind::None, RecordEvent::NoticeAReceived, true, FinalAnswer::Complete, "notice A"},
    {kNoticeB, PayloadKind::None, RecordEvent::NoticeBReceived, true, FinalAnswer::Complete, "notice B"},
    {kNoticeC, PayloadKind::None, RecordEvent::NoticeCReceived, true, FinalAnswer::NoticeThenComplete, "notice C"},
    {kNoticeD, PayloadKind::None, RecordEvent::NoticeDReceived, true, FinalAnswer::FinishOk, "notice D"},
    {kCode, PayloadKind::Value, RecordEvent::CodeReceived, true, FinalAnswer::ReportFailure, "failure code"},
    {kNumber, PayloadKind::ValueNumber, RecordEvent::NumberReceived, true, FinalAnswer::FinishUnusable, "number"},
    {kFinalValue, PayloadKind::Value, RecordEvent::FinalValueReceived, true, FinalAnswer::AcceptThenComplete,
     "final value"},
}};

}  // namespace

std::span<const ReceivedRecordRule> ReceivedRecordRules() { return kRules; }

std::optional<ReceivedRecordRule> FindReceivedRule(int32_t type) {
  for (const auto& rule : kRules) {
    if (rule.type == type) return rule;
  }
  // Types the client only sends, such as 101, end here just like unknown ones such as 999.
  return std::nullopt;
}

int32_t ReceivedTypeOf(RecordEvent event) {
  for (const auto& rule : kRules) {
    if (rule.event == event) return rule.type;
  }
  // Reached when an event has no row, for example one added to the enum but not to the table.
  throw InvalidArgumentError("no record type raises this event");
}

}  // namespace korvi::signin
