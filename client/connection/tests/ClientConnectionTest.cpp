// The client connection's states, status codes and reports: whole connects
// against the test host over the in-memory transport, and the reactions to
// the engine and the sign-in driven one by one where a host cannot force them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testsupport/ConnectionTestKit.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::CodeOf;
using testing::TestHostAccount;
using testing::TestHostConnection;

// Fixture for whole connects against the in-memory host. Initialize is never called here, so the
// tests see a connect only through the connection's events and state and through what the host
// side records.
class ClientConnectionTest : public ::testing::Test {
 protected:
  ClientConnectionTest() {
    // One factory serves both registered kinds, so LatestHost() gives the host side of the newest
    // connect whether it used "tls" or "local". No other kind is registered, which the test for a
    // kind without transport depends on.
    registry_.RegisterTransport(4, factory_);
    registry_.RegisterTransport(5, factory_);
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->SetCoreCodes({99});
  }

  // Gives the connection a new security object before each connect. Tests that need another
  // scheme, or no security object at all, call Connect themselves.
  void ConnectTls(const std::string& password, const std::string& mode = "") {
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->Connect("tls", "host.example", 2303, account_.SignInName(), password, "session", mode);
  }

  // Waits until the connection is back at idle after the engine's end.
  bool WaitForIdle(EventRecorder<ConnectionEventArgs>& failed, std::size_t count) {
    // `count` is the total since the recorder subscribed, not the number of new failures: after
    // two failed connects in a row the second wait must ask for 2, since asking for 1 would return
    // on the first one's report.
    if (!failed.WaitFor(count)) return false;
    // A check-only connect reports before the engine has ended; its end follows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A failed connect raises no Disconnected event that could be waited for, so the state itself
    // is polled, up to the deadline.
    while (connection_->State() != ConnectionState::Idle) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // The connection's log, shown when a test fails.
  void TearDown() override {
    if (HasFailure())
      for (const auto& line : capture_.Records()) std::fprintf(stderr, "%s\n", line.message.c_str());
  }

  // Members are destroyed in reverse order, so the log capture, declared first, still stands while
  // the connection and the host factory go away.
  testing::ScopedLogCapture capture_;
  testing::ConnectionEnvironment environment_;
  TestHostAccount account_;
  std::shared_ptr<testing::MemoryHostFactory> factory_ = std::make_shared<testing::MemoryHostFactory>(account_);
  TransportRegistry registry_;
  // Declared last so that it is destroyed first: it was given the address of registry_, which must
  // outlive it.
  std::unique_ptr<ClientConnection> connection_;
};

TEST_F(ClientConnectionTest, SignsInAndGoesOnlineThenClosesToIdle) {
  // The recorders subscribe before the connect begins; a later one would miss status 1000, the
  // first thing a connect raises.
  EventRecorder<ConnectionStatusArgs> statuses(connection_->StatusChanged);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  ConnectTls(account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  EXPECT_EQ(connection_->State(), ConnectionState::Online);
  const auto raised = statuses.Raised();
  // At least three, not exactly three: the engine may raise codes of its own in between. Only the
  // first two and the last are fixed, so the last is read with back() and not by index 2.
  ASSERT_GE(raised.size(), 3u);
  EXPECT_EQ(raised[0].Value, 1000);
  EXPECT_EQ(raised[1].Value, 200);
  EXPECT_EQ(raised.back().Value, 400);

  connection_->Close(false, false);
  ASSERT_TRUE(disconnected.WaitFor(1));
  // Checked without a further wait, so the state must already be idle when Disconnected is raised.
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
  // No log line of the whole connect and close may contain the password.
  for (const auto& line : capture_.Records())
    EXPECT_EQ(line.message.find(account_.Password), std::string::npos) << line.message;
}

// Kind 5 has no transport of its own that could vouch for the host: it signs
// in like every other kind, and a wrong password keeps it out.
TEST_F(ClientConnectionTest, KindFiveSignsInLikeEveryOtherKind) {
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->SetSecurity(testing::NewSignInSecurity());
  connection_->Connect("local", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(connected.WaitFor(1));
  EXPECT_EQ(connection_->State(), ConnectionState::Online);
  // The host's own record of the sign-in is checked too, because a client that skipped the sign-in
  // could also show itself as online.
  const auto outcome = factory_->LatestHost()->WaitForOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->SignedIn);
}

TEST_F(ClientConnectionTest, KindFiveWithAWrongPasswordFails) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->SetSecurity(testing::NewSignInSecurity());
  connection_->Connect("local", "host.example", 2303, account_.SignInName(), "not-the-password", "session", "");
  // Once the connection is idle again the attempt is over, so the count of zero Connected events
  // below is not merely taken too early.
  ASSERT_TRUE(WaitForIdle(failed, 1));
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), testing::kHostRefusedCredentials);
  EXPECT_EQ(connected.Count(), 0u);
}

// A finished sign-in closes its channel towards the host before the
// connection counts as usable.
TEST_F(ClientConnectionTest, TheSignInChannelIsClosedOnceSignedIn) {
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  ConnectTls(account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  // 16 is the channel the sign-in runs on. The close is waited for because the host may read it
  // only after the client has raised Connected.
  EXPECT_TRUE(factory_->LatestHost()->WaitForChannelClose(16));
}

// An orderly leave tells the host that the current channel closes before the
// connection ends; a plain close does not.
TEST_F(ClientConnectionTest, AnOrderlyLeaveClosesTheCurrentChannelFirst) {
  for (const bool leave : {true, false}) {
    SCOPED_TRACE(leave ? "leave" : "plain close");
    // Each pass has its own connection, declared before its recorders so that they are destroyed
    // before the events they listen to.
    auto connection = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection->SetCoreCodes({99});
    EventRecorder<EmptyEventArgs> connected(connection->Connected);
    EventRecorder<ConnectionClosedArgs> disconnected(connection->Disconnected);
    connection->SetSecurity(testing::NewSignInSecurity());
    connection->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
    ASSERT_TRUE(connected.WaitFor(1));
    TestHostConnection* host = factory_->LatestHost();
    // The sign-in's own channel close must have arrived before the count is taken; otherwise it
    // could come in later and pass for the close that the leave sends.
    ASSERT_TRUE(host->WaitForChannelClose(16));
    const std::size_t before = host->ClientClosedChannels().size();
    connection->Close(false, leave);
    ASSERT_TRUE(disconnected.WaitFor(1));
    // Only the leave is an orderly end to the host; a plain close looks like a
    // viewer that vanished.
    EXPECT_EQ(host->WaitForEnd(std::chrono::seconds(10)), leave);
    // Compared only after the host has seen the end, when no more closes can follow. With one
    // close counted before, a leave makes it two and a plain close leaves it at one.
    EXPECT_EQ(host->ClientClosedChannels().size(), before + (leave ? 1u : 0u));
  }
}

TEST_F(ClientConnectionTest, AnUnknownSchemeFailsBeforeAnyStatus) {
  EventRecorder<ConnectionStatusArgs> statuses(connection_->StatusChanged);
  // The scheme is refused by an exception out of Connect itself, before status 1000, so the caller
  // gets no ConnectFailed event to wait for and the state never leaves idle for good.
  EXPECT_THROW(connection_->Connect("gopher", "h", 1, "", "", "", ""), ClientException);
  EXPECT_EQ(statuses.Count(), 0u);
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
}

TEST_F(ClientConnectionTest, AKindWithoutTransportFailsAfterTheFirstStatus) {
  EventRecorder<ConnectionStatusArgs> statuses(connection_->StatusChanged);
  // "tcp" is a known scheme, but the fixture registered no transport for it. The lookup therefore
  // fails after the connect has announced itself with 1000 and before 200, and the state must
  // return to idle.
  EXPECT_THROW(connection_->Connect("tcp", "h", 1, "", "", "", ""), ClientException);
  ASSERT_EQ(statuses.Count(), 1u);
  EXPECT_EQ(statuses.Raised()[0].Value, 1000);
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
}

TEST_F(ClientConnectionTest, CheckOnlyModeAbortsWithItsCodeOnce) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  // Written in mixed case on purpose: the mode constant is "CHECKONLY", so this also shows that
  // case does not matter.
  ConnectTls(account_.Password, "checkOnly");
  ASSERT_TRUE(WaitForIdle(failed, 1));
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), result_code::kFailedWhileSigningIn);
  // Counted after the return to idle, because the engine's end follows the report and must not be
  // reported as a second failure or as a disconnect.
  EXPECT_EQ(failed.Count(), 1u);
  EXPECT_EQ(disconnected.Count(), 0u);
  // The host learns why the connection ended, not only that it did.
  TestHostConnection* host = factory_->LatestHost();
  // The result is ignored, as it does not matter here whether the end was orderly; the wait only
  // makes sure that the reason has arrived before it is read.
  host->WaitForEnd(std::chrono::seconds(10));
  EXPECT_EQ(host->ClientEndReason(), std::optional<int32_t>(result_code::kFailedWhileSigningIn));
}

TEST_F(ClientConnectionTest, AWrongPasswordFailsWithTheSignInCode) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  ConnectTls("not-the-password");
  ASSERT_TRUE(WaitForIdle(failed, 1));
  // The host's own refusal code must come through, not the general code for a failed connect.
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), testing::kHostRefusedCredentials);
  EXPECT_EQ(connected.Count(), 0u);
}

TEST_F(ClientConnectionTest, TwoConnectsInARowEachReportTheirOwnOutcome) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  ConnectTls("not-the-password");
  ASSERT_TRUE(WaitForIdle(failed, 1));
  // A failure after an earlier failure is still reported as a failure.
  ConnectTls("still-wrong");
  // Two in total: one for each wrong password.
  ASSERT_TRUE(WaitForIdle(failed, 2));
  ConnectTls(account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  connection_->Close(false, false);
  ASSERT_TRUE(disconnected.WaitFor(1));
  // After the owner's close, a later failed connect is a failure, not a disconnect.
  ConnectTls(account_.Password, "CHECKONLY");
  ASSERT_TRUE(WaitForIdle(failed, 3));
  EXPECT_EQ(CodeOf(failed.Raised()[2].Error), result_code::kFailedWhileSigningIn);
  // The single disconnect is the one from the owner's Close above; the check-only connect after it
  // adds a third failure and no second disconnect.
  EXPECT_EQ(disconnected.Count(), 1u);
}

TEST_F(ClientConnectionTest, TheHostClosingDuringTheSignInFailsTheConnect) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  // Status 400 is raised on the engine's receive loop before the channel
  // request is handled, so the host goes away before the sign-in can run.
  auto sub = connection_->StatusChanged.Subscribe([&](const ConnectionStatusArgs& a) {
    if (a.Value == 400) factory_->LatestHostEnd()->Close();
  });
  ConnectTls(account_.Password);
  ASSERT_TRUE(WaitForIdle(failed, 1));
  // The exact code is left open; the error only has to carry one that is not zero.
  EXPECT_TRUE(CodeOf(failed.Raised()[0].Error) != 0);
  EXPECT_EQ(disconnected.Count(), 0u);
}

TEST_F(ClientConnectionTest, ASignInReadFailureFailsTheConnectInsteadOfWaiting) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  // Without a security object the sign-in cannot answer the host's first
  // record: its read ends with a failure, which must end the connect.
  connection_->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
  // The wait has a limit, so a sign-in that hung on its failed read would fail the test here.
  ASSERT_TRUE(WaitForIdle(failed, 1));
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), result_code::kBadStructure);
  EXPECT_EQ(connected.Count(), 0u);
}

// ---- Reactions driven one by one, from the state the engine's start leaves.

class ConnectionReactionTest : public ::testing::Test {
 protected:
  // No connect is made: the test calls the connection's reactions directly, starting with the one
  // that lets the sign-in begin. They take effect before they return, so the tests check state and
  // events right after each call without waiting.
  ConnectionReactionTest() { connection_.OnTransportConnected(); }
  testing::ConnectionEnvironment environment_;
  ClientConnection connection_;
};

// A finish with code 0 does not make the connection usable; that takes OnSignInCompleted. When the
// sign-in then stops with no error recorded, the connect fails with the default kConnectionFailed.
TEST_F(ConnectionReactionTest, FinishedWithZeroThenStoppedFailsWithTheDefaultCode) {
  connection_.OnSignInFinished({"method", std::nullopt, 0});
  EXPECT_EQ(connection_.State(), ConnectionState::SignInDone);
  connection_.OnSignInStopped();
  EXPECT_EQ(connection_.State(), ConnectionState::Failed);
  EXPECT_EQ(CodeOf(connection_.LastError()), result_code::kConnectionFailed);
}

// The counterpart of the test above: with OnSignInCompleted before the stop, the same stop leads
// to online, raises Connected once and leaves no last error.
TEST_F(ConnectionReactionTest, CompletedThenStoppedGoesOnline) {
  EventRecorder<EmptyEventArgs> connected(connection_.Connected);
  connection_.OnSignInCompleted();
  connection_.OnSignInStopped();
  EXPECT_EQ(connection_.State(), ConnectionState::Online);
  EXPECT_EQ(connected.Count(), 1u);
  EXPECT_FALSE(connection_.LastError());
}

// Before online, a denied access ends the connect: it is kept as a ConnectFailedException with the
// engine's code, and the Error event stays silent.
TEST_F(ConnectionReactionTest, AccessDeniedBeforeOnlineFailsTheConnect) {
  EventRecorder<ConnectionEventArgs> error(connection_.Error);
  connection_.OnEngineFailed(result_code::kAccessDenied);
  EXPECT_EQ(connection_.State(), ConnectionState::Failed);
  const std::exception_ptr e = connection_.LastError();
  EXPECT_THROW(std::rethrow_exception(e), ConnectFailedException);
  EXPECT_EQ(CodeOf(e), result_code::kAccessDenied);
  EXPECT_EQ(error.Count(), 0u);
}

// The same code once online has another meaning: it is raised through Error as an
// AccessFailedException, while the state stays online and LastError stays empty.
TEST_F(ConnectionReactionTest, AccessDeniedOnceOnlineIsAnErrorAndKeepsTheState) {
  EventRecorder<ConnectionEventArgs> error(connection_.Error);
  connection_.OnSignInCompleted();
  connection_.OnSignInStopped();
  connection_.OnEngineFailed(result_code::kAccessDenied);
  EXPECT_EQ(connection_.State(), ConnectionState::Online);
  ASSERT_EQ(error.Count(), 1u);
  EXPECT_THROW(std::rethrow_exception(error.Raised()[0].Error), AccessFailedException);
  EXPECT_EQ(CodeOf(error.Raised()[0].Error), result_code::kAccessDenied);
  EXPECT_FALSE(connection_.LastError());
}

// A stop without a recorded error would set kConnectionFailed, so finding 0x1234 afterwards proves
// that the stop does not overwrite the earlier failure.
TEST_F(ConnectionReactionTest, TheFirstSignInFailureStays) {
  connection_.OnSignInFailed(std::make_exception_ptr(ResultCodeTextException(0x1234)));
  connection_.OnSignInStopped();
  EXPECT_EQ(connection_.State(), ConnectionState::Failed);
  EXPECT_EQ(CodeOf(connection_.LastError()), 0x1234);
}

// The completion comes after the failure, as a late notification can. Neither it nor the stop may
// bring the failed connection back or raise Connected.
TEST_F(ConnectionReactionTest, OnlineAfterFailedIsIgnored) {
  testing::ScopedLogCapture capture;
  EventRecorder<EmptyEventArgs> connected(connection_.Connected);
  connection_.OnSignInFailed(std::make_exception_ptr(ResultCodeTextException(0x1234)));
  connection_.OnSignInCompleted();
  connection_.OnSignInStopped();
  EXPECT_EQ(connection_.State(), ConnectionState::Failed);
  EXPECT_EQ(connected.Count(), 0u);
}

TEST_F(ConnectionReactionTest, AnEngineErrorIsReportedOnceAndTheCloseRaisesNoDisconnect) {
  EventRecorder<ConnectionEventArgs> failed(connection_.ConnectFailed);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_.Disconnected);
  connection_.OnEngineError(std::make_exception_ptr(ResultCodeTextException(0x4321)));
  EXPECT_EQ(connection_.State(), ConnectionState::Faulted);
  // The engine's end takes the faulted connection to idle. The counts are read after both calls,
  // so they hold whichever of the two raises ConnectFailed.
  connection_.OnEngineClosed(0);
  EXPECT_EQ(failed.Count(), 1u);
  EXPECT_EQ(disconnected.Count(), 0u);
  EXPECT_EQ(connection_.State(), ConnectionState::Idle);
}

TEST(ConnectionStateTest, OnlyChangesThatCanHappenAreAccepted) {
  using S = ConnectionState;
  struct Case {
    S from, to;
    bool sensible;
  };
  // The first five rows follow one successful connect from idle to online and back. The last five
  // are refused: failed or faulted states coming back to life, an online connection turning into a
  // failed connect, and a jump from idle straight to online.
  const Case cases[] = {{S::Idle, S::Connecting, true},    {S::Connecting, S::SigningIn, true},
                        {S::SigningIn, S::SignInDone, true}, {S::SignInDone, S::Online, true},
                        {S::Online, S::Idle, true},          {S::Failed, S::Online, false},
                        {S::Failed, S::SignInDone, false},   {S::Faulted, S::Online, false},
                        {S::Online, S::Failed, false},       {S::Idle, S::Online, false}};
  // A mismatch prints the states as numbers, for example "6 -> 4" for Failed to Online.
  for (const auto& c : cases)
    EXPECT_EQ(IsSensibleTransition(c.from, c.to), c.sensible)
        << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
}

}  // namespace
}  // namespace korvi
