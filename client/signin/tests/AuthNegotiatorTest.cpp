// The negotiator's own behaviour on channel 16, with the test playing the peer
// record by record: the opening, both channel encodings, the key-exchange
// start and its rejection, read failures answered with record 105, the secret
// record's protection rule, the user-name split and the stop.
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/tests/SignInTestKit.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi::signin {

using namespace result_code;
namespace {

// Has no state of its own; the parameter is the channel encoding, and each test builds its own kit
// from it. The instantiation below runs every TEST_P once with Plain and once with Zlib.
class AuthNegotiatorEncodingTest : public ::testing::TestWithParam<ChannelEncoding> {};

TEST_P(AuthNegotiatorEncodingTest, StartOnOpenAnnouncesTheChannelAndSendsAKeyOfferWithFlagsZero) {
  NegotiatorKit kit(true, NewSecurity());
  kit.OpenChannel(GetParam());
  const auto ops = kit.sender->Ops();
  // A fatal check, because the next two lines index the list and would read past its end if the
  // opening had stopped early.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], "SendChannelNotice1");
  EXPECT_EQ(ops[1], "SendChannelOpen");
  EXPECT_EQ(kit.negotiator->IncomingCompressed(), GetParam() == ChannelEncoding::Zlib);

  const auto record = kit.NextClientRecord();
  ASSERT_EQ(record.RecordType, record_type::kKeyOffer);
  // TotalLength counts the header as well as the payload. A record without any payload therefore
  // has length 16, which the rejection test below checks.
  EXPECT_EQ(record.TotalLength, static_cast<int32_t>(kRecordHeaderBytes + record.Payload.size()));
  const auto offer = NegotiatorKit::Decode<KeyOfferPayload>(record);
  EXPECT_EQ(offer.Flags, 0u);
  EXPECT_EQ(offer.OfferVersion, static_cast<uint32_t>(SecureChannelHandshake::kHandshakeVersion));
  EXPECT_FALSE(offer.Suites.empty());
}

// The test plays the host with a second handshake object. The client's offer goes into it, its
// answer, confirmation and suite come back as the key reply, and the two sides must then hold
// matching keystreams.
TEST_P(AuthNegotiatorEncodingTest, AnAcceptedKeyReplyConfirmsCompletesAndYieldsTheChannelCipher) {
  auto security = NewSecurity();
  NegotiatorKit kit(true, security);
  EventRecorder<NoArgs> completed(kit.negotiator->Completed);
  kit.OpenChannel(GetParam());
  const auto offer = NegotiatorKit::Decode<KeyOfferPayload>(kit.NextClientRecord());

  auto host = std::make_shared<SecureChannelHandshake>();
  KeyReplyPayload reply;
  // Fills the three reply fields in place. It needs the offer exactly as the client sent it,
  // including the suite list in wire form, so the client's first record has to be read before this
  // call.
  host->CreateConfirmation(offer.Offer, offer.SuiteBytes(), "", reply.Answer, reply.Confirmation, reply.Suite);
  kit.SendToClient(EncodeRecord(record_type::kKeyReply, Serialize(reply)));

  EXPECT_EQ(kit.NextClientRecord().RecordType, kAfterAcceptedReplyRecord);
  ASSERT_TRUE(completed.WaitFor(1));
  // The host's side is completed only after the client has sent its record for an accepted reply
  // and raised Completed, so the ciphers are compared once both sides are done.
  host->Complete(true);
  // The engine's cipher encrypts with the keystream the host decrypts with.
  auto clientCipher = security->ChannelCipher();
  ASSERT_TRUE(clientCipher);
  HandshakeNegotiationSecurity hostSecurity(host);
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // EncryptBlock and DecryptBlock change the buffer in place, so a copy is kept for comparison.
  // The inequality check matters too: a cipher that left the bytes alone would also pass the round
  // trip.
  const auto original = bytes;
  clientCipher->EncryptBlock(bytes);
  EXPECT_NE(bytes, original);
  hostSecurity.ChannelCipher()->DecryptBlock(bytes);
  EXPECT_EQ(bytes, original);
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, AuthNegotiatorEncodingTest,
                         ::testing::Values(ChannelEncoding::Plain, ChannelEncoding::Zlib));

TEST(AuthNegotiator, ARejectedKeyReplySendsRecord211ThenFinishesWithTheProofCode) {
  NegotiatorKit kit(true, NewSecurity());
  EventRecorder<NoArgs> completed(kit.negotiator->Completed);
  EventRecorder<NegotiationFinishedEventArgs> finished(kit.negotiator->Finished);
  kit.OpenChannel(ChannelEncoding::Zlib);
  const auto offer = NegotiatorKit::Decode<KeyOfferPayload>(kit.NextClientRecord());
  SecureChannelHandshake host;
  KeyReplyPayload reply;
  host.CreateConfirmation(offer.Offer, offer.SuiteBytes(), "", reply.Answer, reply.Confirmation, reply.Suite);
  // Flips the lowest bit of the first proof byte, so 0x3A would become 0x3B. The reply stays well
  // formed and keeps its length, which means the failure has to come from checking the proof and
  // not from parsing.
  reply.Confirmation.Proof[0] ^= 1;
  kit.SendToClient(EncodeRecord(record_type::kKeyReply, Serialize(reply)));

  const auto rejected = kit.NextClientRecord();
  // Encodes both types as records without payload and compares the bytes. The two checks that
  // follow look at the record as received: a length of 16 is the header alone.
  EXPECT_EQ(EncodeRecord(rejected.RecordType), EncodeRecord(record_type::kProofRejected));
  EXPECT_EQ(rejected.TotalLength, 16);
  EXPECT_FALSE(rejected.SecondPayload);
  ASSERT_TRUE(finished.WaitFor(1));
  // This is the result code named kProofRejected, found through the using directive. The record
  // type of the same name is 211 and is written with its record_type qualifier above.
  EXPECT_EQ(finished.Raised()[0].ResultCode, kProofRejected);
  EXPECT_EQ(completed.Count(), 0u);
}

TEST(AuthNegotiator, WithoutStartOnOpenNothingIsSentUntilThePeerSpeaks) {
  NegotiatorKit kit(false, NewSecurity());
  kit.OpenChannel(ChannelEncoding::Zlib);
  // The recorder may be attached after the opening here, because nothing can finish before the
  // test sends the first record.
  EventRecorder<NegotiationFinishedEventArgs> finished(kit.negotiator->Finished);
  // The peer's first record: a number that finishes with the unusable-method code.
  kit.SendToClient(EncodeRecord(record_type::kNumber, Serialize(ValuePayload{7})));
  ASSERT_TRUE(finished.WaitFor(1));
  EXPECT_EQ(finished.Raised()[0].ResultCode, kSignInMethodUnusable);
  // The two operations are the notice and the open that the first test names. Finishing on a
  // number record must add nothing to them.
  EXPECT_EQ(kit.sender->Ops().size(), 2u);
}

TEST(AuthNegotiator, AFailedReadIsAnsweredWithRecord105CarryingItsCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    int32_t code;
  };
  PayloadWriter oversized;
  // A header laid out by hand from four integers. The third announces a payload one byte over the
  // limit and no payload follows, so the client has to answer from the header alone.
  for (int32_t v : {16, 201, static_cast<int32_t>(kMaxRecordPayloadBytes) + 1, 0}) oversized.I32(v);
  const Case cases[] = {
      {"unknown type", EncodeRecord(999), kBadStructure},
      {"oversized payload", oversized.Take(), kBadStructure},
      {"key reply without payload", EncodeRecord(record_type::kKeyReply), kBadStructure},
      // A failure with a code of its own keeps it, so the user learns what was wrong.
      {"version range without a common version",
       [] {
         // The range 12 to 20 shares no version with this client. The answer must carry the code
         // of that failure, not the general structure code the other cases expect.
         PayloadWriter p;
         for (uint32_t v : {12u, 20u, 4u}) p.U32(v);
         return EncodeRecord(record_type::kVersionList, p.Take());
       }(),
       kBadPayloadList},
      // Final records before the key exchange the security object needs.
      {"405 first", EncodeRecord(record_type::kNoticeA), kBadStructure},
      {"721 first", EncodeRecord(record_type::kNoticeB), kBadStructure},
      {"601 first", EncodeRecord(record_type::kNoticeC), kBadStructure},
  };
  // Each case needs a fresh kit, since the bad record has to be the first one its negotiator
  // reads. The fatal check inside the loop ends the whole test, so cases after a failing one do
  // not run.
  for (const auto& c : cases) {
    NegotiatorKit kit(false, NewSecurity());
    kit.OpenChannel(ChannelEncoding::Zlib);
    kit.SendToClient(c.record);
    const auto answer = kit.NextClientRecord();
    ASSERT_EQ(answer.RecordType, record_type::kResultCode) << c.name;
    // The payload holds the code as an unsigned number. 0xC004C01A arrives as 3221536794, and the
    // cast turns it back into the int32 value -1073430502 that the constants use.
    EXPECT_EQ(static_cast<int32_t>(NegotiatorKit::Decode<ValuePayload>(answer).Value), c.code) << c.name;
  }
}

TEST(AuthNegotiator, APeerFailureCodeIsReportedAsFailed) {
  NegotiatorKit kit(false, NewSecurity());
  EventRecorder<NegotiationFailedEventArgs> failed(kit.negotiator->Failed);
  kit.OpenChannel(ChannelEncoding::Plain);
  // The value sent is the number behind kProofRejected, so the check below shows that the peer's
  // code reaches the Failed event unchanged.
  kit.SendToClient(EncodeRecord(record_type::kCode, Serialize(ValuePayload{0xC004C009u})));
  ASSERT_TRUE(failed.WaitFor(1));
  // Rethrowing is the way to look inside the stored exception_ptr. An exception of another type is
  // not caught here and fails the test by escaping it.
  try {
    std::rethrow_exception(failed.Raised()[0].Error);
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(error.Code(), kProofRejected);
  }
}

TEST(AuthNegotiator, AnUnsupportedPeerEncodingIsAProtocolFailure) {
  NegotiatorKit kit(false, NewSecurity());
  // Opens the channel by hand because the peer's answer has to carry an encoding the client does
  // not take. The exception must come straight out of OnChannelOpened, so no event or record is
  // waited for.
  kit.negotiator->Open(kit.sender, 5);
  EXPECT_THROW(kit.negotiator->OnChannelOpened(ChannelOpenMessage{kSignInChannel, ChannelEncoding{1}, 9}),
               ProtocolException);
}

// Runs its tests with the iOS platform facts installed. The provider is shared by the whole
// process, so the previous one is saved in SetUp and put back in TearDown, which googletest also
// runs after a fatal failure in the test body.
class SecretRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = PlatformFacts::Current();
    PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
  }
  void TearDown() override { PlatformFacts::SetCurrent(previous_); }

  // The special user is offered method B; returns the client's answer record.
  NegotiationRecord OfferMethodB(NegotiatorKit& kit) {
    // Name and password are set before the channel opens, so they are in place when the offer
    // arrives. The kit comes from the caller, which lets each test choose the security object and
    // protection check first.
    kit.negotiator->SetUserName(std::string(AuthNegotiator::kSpecialUserName));
    kit.negotiator->SetPassword("launch-secret");
    kit.OpenChannel(ChannelEncoding::Zlib);
    MethodOfferPayload offer;
    offer.LowestVersion = 3;
    offer.HighestVersion = 11;
    offer.MethodName = std::string(kSignInMethodB);
    // The optional must hold a map before the next line dereferences it. The parameter's value is
    // a recognisable marker that the log check in the first test searches for.
    offer.Parameters.emplace();
    (*offer.Parameters)["Policy"] = "parameter-secret";
    kit.SendToClient(EncodeRecord(record_type::kMethodOffer, Serialize(offer)));
    return kit.NextClientRecord();
  }

 private:
  std::shared_ptr<IPlatformFacts> previous_;
};

// Runs the same offer twice, and only the protection check differs. Without one, the client
// answers with a result code and finishes as refused; with one that returns true, it sends the
// secret record.
TEST_F(SecretRecordTest, TheSecretGoesOutOnlyOverAProtectedConnection) {
  testing::ScopedLogCapture capture;
  {
    NegotiatorKit kit(false, NewSecurity());
    EventRecorder<NegotiationFinishedEventArgs> finished(kit.negotiator->Finished);
    const auto refused = OfferMethodB(kit);
    EXPECT_EQ(refused.RecordType, record_type::kResultCode);
    ASSERT_TRUE(finished.WaitFor(1));
    EXPECT_EQ(finished.Raised()[0].ResultCode, kSignInChannelRefused);
  }
  {
    NegotiatorKit kit(false, NewSecurity());
    // Must come before OfferMethodB, which opens the channel, makes the offer and already returns
    // the client's answer.
    kit.negotiator->SetProtectionCheck([] { return true; });
    const auto sent = OfferMethodB(kit);
    ASSERT_EQ(sent.RecordType, record_type::kSecretAttributes);
    const auto attributes = NegotiatorKit::Decode<TextAttributesPayload>(sent);
    EXPECT_EQ(attributes.First, "launch-secret");
    EXPECT_EQ(attributes.Third, "connect-argument");
  }
  // The capture spans both runs, so neither the password nor the offered parameter may appear in a
  // log line, whether the secret was refused or sent.
  for (const auto& line : capture.Records()) {
    EXPECT_EQ(line.message.find("launch-secret"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("parameter-secret"), std::string::npos) << line.message;
  }
}

TEST(AuthNegotiator, SplitUserNameCases) {
  struct Case {
    const char* name;
    const char* domain;
    const char* user;
    bool split;
  };
  // The backslash wins over the at sign: "A\b@c" splits into "A" and "b@c". A leading backslash
  // still counts as a split although the domain is empty, while a name with neither sign is
  // returned whole as the user.
  const Case cases[] = {
      {"alice", "", "alice", false},
      {"CORP\\alice", "CORP", "alice", true},
      {"\\alice", "", "alice", true},
      {"alice@corp.example", "corp.example", "alice", true},
      {"A\\b@c", "A", "b@c", true},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    // The domain starts as "x" so that the cases expecting an empty domain prove it was cleared
    // and not merely left alone.
    std::string domain = "x", user;
    EXPECT_EQ(AuthNegotiator::SplitUserName(c.name, domain, user), c.split) << c.name;
    EXPECT_EQ(domain, c.domain) << c.name;
    EXPECT_EQ(user, c.user) << c.name;
  }
}

// The first kit never opens its channel, so there is no read task whose end could be reported. In
// the second, the count is read without waiting, so Stopped must have been raised before
// StopNegotiation returns; a repeated stop adds nothing.
TEST(AuthNegotiator, StopRaisesStoppedOnceOnlyWhenAReadTaskRan) {
  {
    NegotiatorKit kit(false, NewSecurity());
    EventRecorder<NoArgs> stopped(kit.negotiator->Stopped);
    kit.negotiator->StopNegotiation();
    EXPECT_EQ(stopped.Count(), 0u);
  }
  NegotiatorKit kit(false, NewSecurity());
  EventRecorder<NoArgs> stopped(kit.negotiator->Stopped);
  kit.OpenChannel(ChannelEncoding::Zlib);
  kit.negotiator->StopNegotiation();
  EXPECT_EQ(stopped.Count(), 1u);
  kit.negotiator->StopNegotiation();
  EXPECT_EQ(stopped.Count(), 1u);
}

TEST(AuthNegotiator, BytesOutsideTheChannelsLifeAreLoggedAndRecordsAfterCloseAreNotWritten) {
  testing::ScopedLogCapture capture;
  NegotiatorKit kit(false, NewSecurity());
  EventRecorder<NoArgs> closed(kit.negotiator->Closed);
  const std::vector<uint8_t> early = {1, 2, 3};
  kit.negotiator->Receive(early);
  kit.negotiator->SendRecord(record_type::kAcceptedStep);  // before GetStream: nothing, no failure
  kit.OpenChannel(ChannelEncoding::Plain);
  kit.negotiator->CloseChannel();
  EXPECT_EQ(closed.Count(), 1u);
  EXPECT_EQ(kit.sender->Ops().back(), "SendChannelNotice2");
  kit.negotiator->SendRecord(record_type::kAcceptedStep);
  kit.negotiator->Receive(early);
  // Each counter matches calls made above: one Receive before the opening, one Receive after the
  // close, and two SendRecord calls, one on either side of the channel's life, that both log as
  // not sent.
  int early_lines = 0, late_lines = 0, unsent_lines = 0;
  for (const auto& line : capture.Records()) {
    if (line.message.find("before the channel was ready") != std::string::npos) ++early_lines;
    if (line.message.find("after the channel was closed") != std::string::npos) ++late_lines;
    if (line.message.find("not sent") != std::string::npos) ++unsent_lines;
  }
  EXPECT_EQ(early_lines, 1);
  EXPECT_EQ(late_lines, 1);
  EXPECT_EQ(unsent_lines, 2);
}

TEST(InflatingStream, AStreamThatInflatesPastTheLimitFails) {
  std::vector<uint8_t> compressed;
  DeflatingWriter deflate(std::make_shared<ForwardStream>(
      [&](std::span<const uint8_t> b) { compressed.insert(compressed.end(), b.begin(), b.end()); }));
  // One zero byte more than the limit allows. Such a run shrinks to under 8192 bytes, so the
  // compressed size gives no warning and only counting the inflated bytes can stop it.
  deflate.WriteRecord(std::vector<uint8_t>(kMaxInflatedChannelBytes + 1, 0));
  EXPECT_LT(compressed.size(), 8192u);
  // The pipe holds 65536 bytes, more than the compressed data needs, so the Write finishes
  // although nobody is reading yet. Marking it closed gives the reader an end instead of a wait.
  auto pipe = std::make_shared<BlockingPipeStream>(1 << 16);
  pipe->Write(compressed);
  pipe->MarkClosed();
  InflatingStream inflate(pipe, kMaxInflatedChannelBytes);
  std::vector<uint8_t> buffer(65536);
  // Stays 0 if the loop ends without an exception, which makes the comparison below fail.
  int32_t code = 0;
  try {
    while (inflate.Read(buffer) > 0) {
    }
  } catch (const ResultCodeException& error) {
    code = error.Code();
  }
  EXPECT_EQ(code, kBadStructure);
  // The limit is checked after a chunk has been inflated, so the total may exceed it by up to one
  // buffer. Here it ends exactly one byte over, as no more was compressed.
  EXPECT_LE(inflate.TotalInflated(), kMaxInflatedChannelBytes + buffer.size());
}

TEST(InflatingStream, DamagedBytesFailWithTheStructureCode) {
  auto pipe = std::make_shared<BlockingPipeStream>(64);
  // A zlib stream's first two bytes, read as one big-endian number, must be a multiple of 31.
  // 0xFFFF is 65535, or 31 times 2114 plus 1, so inflate refuses the header at once.
  const std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0xFF};
  pipe->Write(junk);
  pipe->MarkClosed();
  InflatingStream inflate(pipe, kMaxInflatedChannelBytes);
  std::vector<uint8_t> buffer(16);
  EXPECT_THROW(inflate.Read(buffer), ResultCodeException);
}

}  // namespace
}  // namespace korvi::signin

namespace korvi::signin {
namespace {

// Gives constant answers to the negotiator's questions. Flag A and the transport requirement vary
// by case; flag B stays false, and the two proof contexts differ so that they can be told apart.
class FixedCredentials final : public INegotiationCredentials {
 public:
  FixedCredentials(bool flagA, bool transportRequired) : flag_a_(flagA), transport_required_(transportRequired) {}
  bool SignInFlagA() override { return flag_a_; }
  bool SignInFlagB() override { return false; }
  bool TransportRequired() override { return transport_required_; }
  void SignInNotice() override {}
  std::string ProofContext() override { return "proof"; }
  std::string PlainProofContext() override { return "plain"; }

 private:
  bool flag_a_, transport_required_;
};

TEST(AuthNegotiator, CredentialModeStartsByPeerValueAndTransport) {
  struct Case {
    const char* name;
    int32_t peerValue;
    TransportKind kind;
    bool flagA, transportRequired;
    int32_t firstRecord;
    uint32_t offerFlags;  // when the first record is the key offer
    int32_t finishCode;   // -1: no Finish
  };
  // A peer value of 10 leads to a key offer whatever the transport. From 11 on the transport
  // decides: TLS gets the credential start, while a plain WebSocket gets a refusal if protection
  // is required and a key offer if not. In each key offer, Flags is 1 exactly when flag A is set.
  const Case cases[] = {
      {"old peer: key offer with flag A", 10, TransportKind::WebSocket, true, false, record_type::kKeyOffer, 1, -1},
      {"old peer: key offer without flag A", 10, TransportKind::Tls, false, true, record_type::kKeyOffer, 0, -1},
      {"encrypted transport: credential start", 11, TransportKind::Tls, true, false, kCredentialStartRecord, 0, -1},
      {"plain transport required: refusal", 11, TransportKind::WebSocket, false, true, kRefusalRecord, 0,
       kSignInChannelRefused},
      {"plain transport not required: key offer", 12, TransportKind::WebSocket, true, false,
       record_type::kKeyOffer, 1, -1},
  };
  for (const auto& c : cases) {
    NegotiatorKit kit(false, NewSecurity(), std::make_shared<FixedCredentials>(c.flagA, c.transportRequired), true);
    // The transport is set before the opening because its kind decides the first record.
    kit.negotiator->SetTransport(std::make_shared<MemoryTransport>(nullptr, c.kind));
    EventRecorder<NegotiationFinishedEventArgs> finished(kit.negotiator->Finished);
    kit.OpenChannel(ChannelEncoding::Zlib, c.peerValue);
    const auto record = kit.NextClientRecord();
    ASSERT_EQ(record.RecordType, c.firstRecord) << c.name;
    if (c.firstRecord == record_type::kKeyOffer) {
      EXPECT_EQ(NegotiatorKit::Decode<KeyOfferPayload>(record).Flags, c.offerFlags) << c.name;
    }
    if (c.firstRecord == kRefusalRecord) {
      EXPECT_EQ(NegotiatorKit::Decode<ValuePayload>(record).Value, kRefusalValue) << c.name;
    }
    if (c.finishCode != -1) {
      // The count is read without waiting, so the test relies on Finished having been raised by
      // the time the refusal record is in hand.
      ASSERT_EQ(finished.Count(), 1u) << c.name;
      EXPECT_EQ(finished.Raised()[0].ResultCode, c.finishCode) << c.name;
    } else {
      EXPECT_EQ(finished.Count(), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvi::signin

namespace korvi::signin {
namespace {

TEST(AuthNegotiator, BytesAfterTheReadEndedNeverBlockTheConnection) {
  NegotiatorKit kit(false, NewSecurity());
  EventRecorder<NegotiationFinishedEventArgs> finished(kit.negotiator->Finished);
  EventRecorder<NoArgs> stopped(kit.negotiator->Stopped);
  kit.OpenChannel(ChannelEncoding::Plain);
  // Record 602 is final and finishes with success, so the client stops reading while the channel
  // itself is still open.
  kit.SendToClient(EncodeRecord(record_type::kNoticeD));
  ASSERT_TRUE(finished.WaitFor(1));
  // More than the pipe holds, with nobody left to read it: Receive must still return.
  const std::vector<uint8_t> late(3 * kPipeCapacity, 0x55);
  kit.negotiator->Receive(late);
  kit.negotiator->StopNegotiation();
  // The read had already ended by itself, yet the stop still reports once, because a read task did
  // run.
  EXPECT_EQ(stopped.Count(), 1u);
  // Sends the same bytes again after the stop. There is nothing to compare: a Receive that blocked
  // would show as a test that never ends.
  kit.negotiator->Receive(late);
}

}  // namespace
}  // namespace korvi::signin

namespace korvi::signin {
using namespace result_code;
namespace {

// Both halves send the same notice, record 405, to a kit built without a security object. Only the
// second has sent its secret first, so only there may the notice complete the sign-in.
TEST_F(SecretRecordTest, WithoutASecurityObjectAFinalRecordCompletesOnlyAfterTheSecretWasSent) {
  {
    // No authentication yet: the completion notice fails the sign-in.
    NegotiatorKit kit(false);
    EventRecorder<NoArgs> completed(kit.negotiator->Completed);
    kit.OpenChannel(ChannelEncoding::Zlib);
    kit.SendToClient(EncodeRecord(record_type::kNoticeA));
    const auto answer = kit.NextClientRecord();
    ASSERT_EQ(answer.RecordType, record_type::kResultCode);
    EXPECT_EQ(static_cast<int32_t>(NegotiatorKit::Decode<ValuePayload>(answer).Value), kBadStructure);
    EXPECT_EQ(completed.Count(), 0u);
  }
  {
    NegotiatorKit kit(false);
    kit.negotiator->SetProtectionCheck([] { return true; });
    EventRecorder<NoArgs> completed(kit.negotiator->Completed);
    // The check also performs the step: the call inside it makes the offer and reads the secret
    // record, which has to happen before the notice is sent.
    ASSERT_EQ(OfferMethodB(kit).RecordType, record_type::kSecretAttributes);
    kit.SendToClient(EncodeRecord(record_type::kNoticeA));
    EXPECT_TRUE(completed.WaitFor(1));
  }
}

TEST(AuthNegotiator, AHostThatSendsNoRecordWithinTheWaitFailsTheSignInWithTheTimeoutCode) {
  NegotiatorKit kit(false, NewSecurity());
  // Shortens the wait to 200 milliseconds, before the opening so that it covers the first record.
  // The test then sends nothing at all.
  kit.negotiator->SetHostRecordWait(std::chrono::milliseconds(200));
  EventRecorder<NegotiationFailedEventArgs> failed(kit.negotiator->Failed);
  kit.OpenChannel(ChannelEncoding::Zlib);
  ASSERT_TRUE(failed.WaitFor(1));
  try {
    std::rethrow_exception(failed.Raised()[0].Error);
  } catch (const ResultCodeException& e) {
    EXPECT_EQ(e.Code(), kHostRecordWaitCode) << e.what();
    EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
  // The timeout is reported on both sides: the Failed event tells the application, and record 105
  // carries the same code to the host.
  const auto answer = kit.NextClientRecord();
  ASSERT_EQ(answer.RecordType, record_type::kResultCode);
  EXPECT_EQ(static_cast<int32_t>(NegotiatorKit::Decode<ValuePayload>(answer).Value), kHostRecordWaitCode);
}

}  // namespace
}  // namespace korvi::signin
