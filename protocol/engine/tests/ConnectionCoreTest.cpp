/*
 * Takes a core through the ways its single session can start, end, fail or be refused, with a fake
 * peer at the far end of an in-memory transport. The core's worker raises the events and recorders
 * collect them, so the tests wait for an event before they rely on what it implies. A session that
 * ran reports an end code, while a failed connect reports only a failure. Where something must not
 * have happened at all, the core is destroyed first, which joins the worker and settles the
 * counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/ConnectionCoreFixture.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/MessageCodes.h"
#include "testsupport/FakeChannelParticipant.h"

namespace korvi {
namespace {

// The peer ends the stream without reading the opening, and even this early the core must treat it
// as an ordinary end and not as a failure.
TEST_F(ConnectionCoreTest, ImmediateEndOfStreamReportsConnectionEnded) {
  StartCore();
  peer_.End();
  EXPECT_EQ(EndCode(), result_code::kConnectionEnded);
  EXPECT_EQ(failed_->Count(), 0u);
}

// The first close wins: the transport sees reason 7 and never 8. The reason is only for the
// transport, so the end report still carries 0 for a close of the core's own.
TEST_F(ConnectionCoreTest, OwnCloseReportsZeroAndDisconnectsOnce) {
  StartCore();
  ReadOpening();
  core_->Close(7);
  core_->Close(8);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{7});
  EXPECT_EQ(failed_->Count(), 0u);
}

// Both ways of handing over a transport are refused while a session runs. Had a refused call
// already swapped the transport, reason 3 would reach the second one.
TEST_F(ConnectionCoreTest, SecondStartWhileRunningIsRefused) {
  StartCore();
  ReadOpening();
  auto other = std::make_shared<MemoryTransport>(MakeMemoryDuplex().local);
  EXPECT_THROW(core_->Start(other, TransportKind::WebSocket, "host.example", 443, {}), InvalidOperationError);
  EXPECT_THROW(core_->AttachTransport(other), InvalidOperationError);
  core_->Close(3);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{3});  // the first transport stayed
  EXPECT_TRUE(other->DisconnectReasons().empty());
}

// The core counts as closed even though no session ran, and reason 1 goes nowhere because the
// transport was never handed over.
TEST_F(ConnectionCoreTest, CloseBeforeStartTouchesNoTransport) {
  core_->Close(1);
  EXPECT_TRUE(core_->IsClosed());
  EXPECT_TRUE(transport_->DisconnectReasons().empty());
}

// The longest name that fits: 63 characters and the zero byte fill the 64-byte area. One character
// more is refused by Start.
TEST_F(ConnectionCoreTest, AClientNameThatJustFitsIsSentWhole) {
  core_->SetClientName(std::string(63, 'n'));
  StartCore();
  const auto opening = ReadOpening();
  EXPECT_EQ(ShortRecord10::Decode(opening[2]).text, std::string(63, 'n'));
}

// The full 32-bit code goes to the peer in a message and to the owner as the end code. The
// transport's disconnect reason is a single byte, so it gets a fixed value instead.
TEST_F(ConnectionCoreTest, AbortTellsThePeerItsCodeAndEndsWithIt) {
  StartCore();
  ReadOpening();
  const int32_t code = result_code::kFailedWhileSigningIn;
  core_->Abort(code);
  const auto frame = peer_.NextFrame();
  ASSERT_GE(frame.size(), 3u);
  EXPECT_EQ(frame[2], ShortRecord6::kCode);
  EXPECT_EQ(ShortRecord6::Decode(frame).value, code);
  EXPECT_EQ(EndCode(), code);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{kAbortCloseReason});
  core_->Abort(5);  // after the end: nothing more
  EXPECT_EQ(transport_->DisconnectReasons().size(), 1u);
  EXPECT_EQ(failed_->Count(), 0u);
}

TEST_F(ConnectionCoreTest, PrepareCloseTellsThePeerTheCurrentChannelCloses) {
  auto handler = std::make_shared<FakeChannelParticipant>(16);
  core_->RegisterChannelHandler(handler);
  StartCore();
  ReadOpening();
  peer_.Send(ChannelRecord1{{16, 3}}.ToBytes());  // makes channel 16 the current one
  // The worker learns the current channel from the incoming message. Without this wait
  // PrepareClose could run before that and find no channel to announce.
  ASSERT_TRUE(handler->WaitForCall("Value"));
  // The notice is a message to the peer, so it has to go out before Close ends the connection.
  core_->PrepareClose();
  core_->Close(0);
  const auto frame = peer_.NextFrame();
  ASSERT_GE(frame.size(), 4u);
  // Byte 0 marks a channel message, byte 2 holds its code and byte 3 the channel, here 16.
  EXPECT_EQ(frame[0], frame_byte::kChannelMessage);
  EXPECT_EQ(frame[2], message_codes::kSendChannelNotice2);
  EXPECT_EQ(frame[3], 16);
  EXPECT_EQ(EndCode(), 0);
}

TEST_F(ConnectionCoreTest, PrepareCloseWithoutAChannelSendsNothing) {
  StartCore();
  ReadOpening();
  core_->PrepareClose();
  core_->Close(0);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_TRUE(peer_.WaitForEnd()) << "no frame between the opening and the end";
}

TEST_F(ConnectionCoreTest, SignInChannelClosedIsKept) {
  EXPECT_FALSE(core_->SignInChannelHasClosed());
  core_->SignInChannelClosed();
  EXPECT_TRUE(core_->SignInChannelHasClosed());
}

// A reason the peer gave beforehand replaces the code that a bare end of stream would report, so
// the end code is 5 and not kConnectionEnded.
TEST_F(ConnectionCoreTest, PeerReasonIsTheEndCode) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord6{5}.ToBytes());
  ASSERT_TRUE(reasons.WaitFor(1));
  EXPECT_EQ(reasons.Raised()[0].reason, 5);
  peer_.End();
  EXPECT_EQ(EndCode(), 5);
}

TEST_F(ConnectionCoreTest, PeerReasonIsKeptAfterOwnClose) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord6{9}.ToBytes());
  // Without this wait the close could overtake the worker before it has read the reason, and the
  // end code would be 0 instead of 9.
  ASSERT_TRUE(reasons.WaitFor(1));
  core_->Close(0);
  EXPECT_EQ(EndCode(), 9);
}

TEST_F(ConnectionCoreTest, ProcessingFailureIsReportedOnceAndLaterBlocksAreDropped) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  // A short message whose length byte leaves no room for its code.
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), ProtocolException);

  // Read and dropped: neither a second failure nor the reason gets through.
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});
  peer_.Send(ShortRecord6{5}.ToBytes());
  peer_.End();
  // The core goes on reading after the failure, which is how it still notices the end of the
  // stream. The code is the plain one because the reason 5 was dropped with its block.
  EXPECT_EQ(EndCode(), result_code::kConnectionEnded);
  EXPECT_EQ(failed_->Count(), 1u);
  EXPECT_EQ(reasons.Count(), 0u);
}

TEST_F(ConnectionCoreTest, ConnectFailureIsReportedWithoutEndReport) {
  EventRecorder<StatusChangedArgs> statuses(core_->StatusChanged);
  // The connect reports statuses 3 and 4 before it throws, so the test also shows that progress
  // made before a failure still reaches the owner.
  transport_->SetConnectBehaviour({3, 4}, std::make_exception_ptr(IoError("connection refused")));
  StartCore();
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), IoError);

  core_.reset();  // joins the worker: whatever it was going to raise, it has
  EXPECT_EQ(ended_->Count(), 0u);
  ASSERT_EQ(statuses.Count(), 2u);
  EXPECT_EQ(statuses.Raised()[0].status, 3);
  EXPECT_EQ(statuses.Raised()[1].status, 4);
}

// The subscriber throws when the session is already over, yet its exception still reaches the
// owner through ConnectionFailed.
TEST_F(ConnectionCoreTest, FailingEndReportSubscriberIsReportedAsFailure) {
  auto throwing = core_->Disconnected.Subscribe([](const DisconnectedArgs&) { throw std::runtime_error("x"); });
  StartCore();
  peer_.End();
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), std::runtime_error);
}

// A core serves one session: whatever ended or prevented the first one, a
// second Start or AttachTransport is refused and the new transport untouched.
enum class FirstSession { ClosedWithoutSession, FrameCutOffAtTheEnd, OwnClose, ConnectFailure, AttachedAndEnded };

class ConnectionCoreSecondSessionTest : public ConnectionCoreTest, public ::testing::WithParamInterface<FirstSession> {
 protected:
  // Brings the core to the end of its first session and waits for the event that proves it, so
  // that the second start meets a finished session and not a running one. The function returns
  // void because the ASSERT macros require it.
  void RunFirstSession(FirstSession first) {
    switch (first) {
      case FirstSession::ClosedWithoutSession:
        core_->Close(1);
        return;
      case FirstSession::FrameCutOffAtTheEnd:
        StartCore();
        ReadOpening();
        peer_.Send(std::vector<uint8_t>{0x00, 0x05, 0x01});  // a short message missing four bytes
        peer_.End();
        ASSERT_TRUE(ended_->WaitFor(1));
        return;
      case FirstSession::OwnClose:
        StartCore();
        ReadOpening();
        core_->Close(2);
        ASSERT_TRUE(ended_->WaitFor(1));
        return;
      case FirstSession::ConnectFailure:
        transport_->SetConnectBehaviour({}, std::make_exception_ptr(IoError("refused")));
        StartCore();
        ASSERT_TRUE(failed_->WaitFor(1));
        return;
      case FirstSession::AttachedAndEnded:
        // Attaching a transport is enough to run a session without Start, so its end uses up the
        // core just the same.
        core_->AttachTransport(transport_);
        peer_.End();
        ASSERT_TRUE(ended_->WaitFor(1));
        return;
    }
  }
};

TEST_P(ConnectionCoreSecondSessionTest, StartAndAttachAreRefusedAndTouchNothing) {
  RunFirstSession(GetParam());
  // A failed connect has already been reported once at this point, so the later check compares
  // with this count and not with zero.
  const std::size_t failures = failed_->Count();

  MemoryDuplex second = MakeMemoryDuplex();
  FakePeer secondPeer(second.remote);
  secondPeer.Send(ShortRecord6{5}.ToBytes());  // would be a new session's first bytes
  auto other = std::make_shared<MemoryTransport>(second.local);
  EXPECT_THROW(core_->Start(other, TransportKind::WebSocket, "host.example", 443, {}), InvalidOperationError);
  EXPECT_THROW(core_->AttachTransport(other), InvalidOperationError);

  core_->Close(4);
  core_.reset();  // joins the worker: whatever it was going to do, it has
  EXPECT_EQ(other->ConnectCount(), 0);
  EXPECT_TRUE(other->DisconnectReasons().empty());
  EXPECT_EQ(second.local->BytesWritten(), 0u) << "nothing was sent over the refused transport";
  EXPECT_EQ(failed_->Count(), failures) << "no failure report of a session that never ran";
  // The bound is not an exact count, because a core closed before any start never had a transport
  // to disconnect.
  EXPECT_LE(transport_->DisconnectReasons().size(), 1u) << "the first transport is disconnected at most once";
}

INSTANTIATE_TEST_SUITE_P(EachWayTheFirstEnds, ConnectionCoreSecondSessionTest,
                         ::testing::Values(FirstSession::ClosedWithoutSession, FirstSession::FrameCutOffAtTheEnd,
                                           FirstSession::OwnClose, FirstSession::ConnectFailure,
                                           FirstSession::AttachedAndEnded));

// Each case spoils one thing in an otherwise valid core. The null transport is an argument of
// Start and not a setting of the core, so it has its own flag and no spoil function.
struct BadStart {
  const char* name;
  std::function<void(ConnectionCore&)> spoil;
  bool nullTransport = false;
};

class ConnectionCoreStartTest : public ConnectionCoreTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(ConnectionCoreStartTest, RefusesBadArgumentAndStoresNothing) {
  const BadStart& bad = GetParam();
  if (bad.spoil) bad.spoil(*core_);
  const auto transport = bad.nullTransport ? nullptr : transport_;
  // Bad arguments are thrown to the caller directly, before any worker is involved, unlike connect
  // failures, which arrive as an event.
  EXPECT_THROW(core_->Start(transport, TransportKind::Tls, "host.example", 443, {}), InvalidArgumentError);
  // The refused call asked for Tls, so a Start that stored its arguments before checking them
  // would show here.
  EXPECT_EQ(core_->Kind(), TransportKind::WebSocket);
  core_->Close(0);
  core_.reset();
  EXPECT_EQ(transport_->ConnectCount(), 0);
  EXPECT_TRUE(transport_->DisconnectReasons().empty());
}

// The case names become part of the test names, so they must be unique and may not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    EachArgument, ConnectionCoreStartTest,
    ::testing::Values(BadStart{"NullTransport", nullptr, true},
                      BadStart{"EmptySessionId", [](ConnectionCore& c) { c.SetSessionId(Guid{}); }},
                      BadStart{"EmptySessionText", [](ConnectionCore& c) { c.SetSessionText(""); }},
                      BadStart{"EmptyClientName", [](ConnectionCore& c) { c.SetClientName(""); }},
                      // The client name's area is 64 bytes with its zero byte.
                      BadStart{"ClientNameTooLongForTheOpening",
                               [](ConnectionCore& c) { c.SetClientName(std::string(64, 'n')); }},
                      BadStart{"LeadingTextTooLongForTheOpening",
                               [](ConnectionCore& c) { c.SetLeadingText(std::string(240, 'l')); }},
                      BadStart{"TrailingTextTooLongForTheOpening",
                               [](ConnectionCore& c) { c.SetTrailingText(std::string(128, 't')); }},
                      BadStart{"SessionTextTooLongForTheOpening",
                               [](ConnectionCore& c) { c.SetSessionText(std::string(240, 's')); }}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvi
