/*
 * Answers a client's sign-in one record at a time: each step reads a record, checks its type and
 * sends the next reply through a callback. Run picks the road and turns an exception from either
 * into the outcome's failure text; the record types read so far survive, because the outcome is
 * filled in by reference. On the NTLM road the key pair passes between steps through members,
 * while the key exchange road keeps its handshake local.
 */
#include "testsupport/TestHostSignIn.h"

#include <stdexcept>

#include "client/signin/NegotiationRecordReader.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/SignInPayloads.h"
#include "client/signin/SignInRecordTable.h"
#include "transports/security/NtlmProtocol.h"

namespace korvi::testing {
namespace {

using namespace signin;

// What the host's challenge offers: Unicode, NTLM with extended session
// security and target information, so the client answers with NTLMv2.
constexpr uint32_t kChallengeFlags =
    ntlm::kNegotiateUnicode | ntlm::kNegotiateNtlm | ntlm::kExtendedSessionSecurity | ntlm::kNegotiateTargetInfo;

// The type is recorded before it is compared, so an unexpected record still shows as the last
// entry of ClientRecords when the throw ends the sign-in.
NegotiationRecord Expect(Stream& in, std::stop_token stop, int32_t type, SignInHostOutcome& outcome) {
  NegotiationRecord record = ReadNegotiationRecord(in, stop);
  outcome.ClientRecords.push_back(record.RecordType);
  if (record.RecordType != type) {
    throw std::runtime_error("expected client record " + std::to_string(type) + ", got " +
                             std::to_string(record.RecordType));
  }
  return record;
}

// Works for a payload type that can be default-constructed and has a Read taking a ByteReader.
// Bytes left over after Read are not checked here.
template <class Payload>
Payload Decode(const NegotiationRecord& record) {
  Payload payload;
  ByteReader in = record.PayloadReader();
  payload.Read(in);
  return payload;
}

}  // namespace

SignInHostSide::SignInHostSide(SignInRoad road, TestHostAccount account) : road_(road), account_(std::move(account)) {}

void SignInHostSide::PrepareKeys() {
  // An NTLM sign-in without a quirk comes here twice, after the method offer and before the key
  // offer. The second call finds handshake_ set and leaves offer_ and suites_ alone, so the keys
  // sent belong to the initiator that later finishes the exchange.
  if (road_ != SignInRoad::Ntlm || handshake_) return;
  handshake_ = std::make_shared<SecureChannelHandshake>();
  handshake_->StartInitiator(offer_, suites_);
}

SignInHostOutcome SignInHostSide::Run(Stream& fromClient, const SendRecord& send, std::stop_token stop,
                                      const std::function<void()>& lastRecordRead) {
  last_record_read_ = lastRecordRead;
  SignInHostOutcome outcome;
  try {
    if (road_ == SignInRoad::KeyExchange) {
      RunKeyExchange(fromClient, send, stop, outcome);
    } else {
      RunNtlm(fromClient, send, stop, outcome);
    }
  } catch (const std::exception& error) {
    // Each road sets SignedIn last, so a throw leaves it false. If sending a refusal throws, the
    // outcome has both Refused and a Failure.
    outcome.Failure = error.what();
  }
  return outcome;
}

void SignInHostSide::RunKeyExchange(Stream& in, const SendRecord& send, std::stop_token stop,
                                    SignInHostOutcome& outcome) {
  const auto offer = Decode<KeyOfferPayload>(Expect(in, stop, record_type::kKeyOffer, outcome));
  auto handshake = std::make_shared<SecureChannelHandshake>();
  KeyReplyPayload reply;
  // Fills the answer, confirmation and suite of the reply in place. The two lengths below are
  // computed from the filled blocks, so they have to come after this call.
  handshake->CreateConfirmation(offer.Offer, offer.SuiteBytes(), "", reply.Answer, reply.Confirmation, reply.Suite);
  reply.AnswerLength = AnswerBlockLength(reply.Answer);
  reply.ConfirmationLength = ConfirmationBlockLength(reply.Confirmation);
  send(EncodeRecord(record_type::kKeyReply, Serialize(reply)));
  // The handshake is completed and handed out only after the client's accepting record; another
  // type throws here and leaves outcome.Handshake null.
  Expect(in, stop, kAfterAcceptedReplyRecord, outcome);
  LastRecordRead();
  handshake->Complete(true);
  outcome.Handshake = handshake;
  outcome.SignedIn = true;
}

void SignInHostSide::RunNtlm(Stream& in, const SendRecord& send, std::stop_token stop, SignInHostOutcome& outcome) {
  if (account_.Quirk == SignInQuirk::FinalRecordFirst) {
    send(EncodeRecord(record_type::kNoticeA));
    // Whatever the client answers is recorded; it must not be a signed-in session.
    while (!stop.stop_requested()) outcome.ClientRecords.push_back(ReadNegotiationRecord(in, stop).RecordType);
    throw std::runtime_error("the host sent a final record first");
  }
  MethodOfferPayload offer;
  offer.LowestVersion = kLowestVersion;
  offer.HighestVersion = kHighestVersion;
  offer.MethodName = std::string(kSignInMethodA);
  offer.Items.emplace();
  // Parameters must hold a map before Domain can be stored through it on the next line.
  offer.Parameters.emplace();
  (*offer.Parameters)["Domain"] = account_.Domain;
  send(EncodeRecord(record_type::kMethodOffer, Serialize(offer)));
  // The key pair is made while the client answers the offer, not after its
  // password is proved, when the client waits for the key offer.
  PrepareKeys();

  const auto negotiate = Decode<EnvelopeTokenPayload>(Expect(in, stop, record_type::kNtlmNegotiate, outcome));
  if (negotiate.Token.empty()) throw std::runtime_error("the client's negotiate record has no NTLM message");
  if (account_.Quirk == SignInQuirk::QuietMidSignIn) {
    // Answers nothing more; records the client's further records until it ends the connection.
    while (!stop.stop_requested()) outcome.ClientRecords.push_back(ReadNegotiationRecord(in, stop).RecordType);
    throw std::runtime_error("the host went quiet mid-sign-in");
  }

  NtlmTestServer server(account_.Domain, account_.User, account_.Password);
  send(EncodeRecord(record_type::kChallenge, Serialize(BytesPayload{server.Challenge(kChallengeFlags)})));
  const auto authenticate = Decode<BytesPayload>(Expect(in, stop, record_type::kNtlmAuthenticate, outcome));
  // A wrong password is a regular end, not an error: the function returns normally, with Refused
  // set and Failure empty.
  if (!server.Authenticate(authenticate.Data)) {
    LastRecordRead();
    outcome.Refused = true;
    // The record type is looked up from the client's view, as the one it takes for a received
    // code. The value is negative as an int32_t; the cast sends the same bits as 0x80070005.
    send(EncodeRecord(ReceivedTypeOf(RecordEvent::CodeReceived),
                      Serialize(ValuePayload{static_cast<uint32_t>(kHostRefusedCredentials)})));
    return;
  }

  PrepareKeys();
  const std::shared_ptr<SecureChannelHandshake> handshake = handshake_;
  KeyOfferPayload keys;
  keys.Offer = offer_;
  keys.Suites = suites_;
  SignedKeyOfferPayload signedOffer;
  signedOffer.Offer = keys.Offer;
  signedOffer.Suites = keys.SuiteBytes();
  // Serialized once, so the signature covers exactly the bytes that are sent.
  const auto offerBytes = Serialize(signedOffer);
  send(EncodeRecord(record_type::kSignedKeyOffer, offerBytes, server.Sign(offerBytes)));

  const auto answerRecord = Expect(in, stop, record_type::kSignedKeyAnswer, outcome);
  LastRecordRead();
  // The signature is checked over the raw payload before it is decoded, so an answer with a
  // missing or wrong signature never reaches FinishInitiator.
  if (!answerRecord.SecondPayload || !server.Verify(answerRecord.Payload, *answerRecord.SecondPayload)) {
    throw std::runtime_error("the client's key answer is not signed with the signed-in session");
  }
  const auto answer = Decode<KeyAnswerPayload>(answerRecord);
  bool proofAccepted = false;  // the answer carries no proof: its NTLM signature vouches for it
  handshake->FinishInitiator(*answer.Answer, KeyConfirmation{}, answer.Suite, "", proofAccepted);
  // Sent only after the keys are finished; a throw in FinishInitiator means the client gets no end
  // notice.
  send(EncodeRecord(ReceivedTypeOf(RecordEvent::EndNoticeReceived)));
  outcome.Handshake = handshake;
  outcome.SignedIn = true;
}

}  // namespace korvi::testing
