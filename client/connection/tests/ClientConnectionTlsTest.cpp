// Whole connects over loopback TCP with TLS (kind 4) against the test host:
// the engine's opening and readiness, the sign-in, online, the owner's close,
// and a refused password.
#include <gtest/gtest.h>

#include "testsupport/ConnectionTestKit.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/SignInRecordTable.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/TlsTestHost.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

using testing::CodeOf;

// Each test drives a fresh client connection, whose registry knows kind 4 alone, through a connect
// over loopback and judges it by the events it raises. Recorders are attached before Connect, so
// an event raised early in the attempt is still counted. The tests then wait for the deciding
// event before they read the state, the error code or the absence of the opposite event. A derived
// fixture reuses the same client and account but can point the connect at a host whose sign-in
// misbehaves.
class ClientConnectionTlsTest : public ::testing::Test {
 protected:
  ClientConnectionTlsTest() {
    registry_.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->SetCoreCodes({99});
    connection_->SetSecurity(testing::NewSignInSecurity());
    // The host's certificate is made for this run; judging certificates is
    // the TLS transport's own concern and is tested there.
    connection_->SetAcceptAnyCertificate(true);
  }

  // Declaration order matters from here on: the environment installs the platform facts before the
  // other members are built, and puts the previous ones back after they are gone.
  testing::ConnectionEnvironment environment_;
  testing::TestHostAccount account_;
  // Built from account_, so it must stay declared after it; the host then expects the same name
  // and password that the tests pass to Connect.
  testing::TlsTestHost host_{TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account_};
  TransportRegistry registry_;
  // Holds a plain pointer to registry_. Being declared last, it is destroyed first, while the
  // registry is still alive.
  std::unique_ptr<ClientConnection> connection_;
};

TEST_F(ClientConnectionTlsTest, GoesOnlineOverTlsAndClosesToIdle) {
  EventRecorder<ConnectionStatusArgs> statuses(connection_->StatusChanged);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->Connect("tls", "127.0.0.1", host_.Port(), account_.SignInName(), account_.Password, "session", "");
  // The text tells two failures apart: a recorded ConnectFailed gives "connect failed", while a
  // wait that ran out with neither event gives "no outcome".
  ASSERT_TRUE(connected.WaitFor(1)) << (failed.Count() ? "connect failed" : "no outcome");
  EXPECT_EQ(connection_->State(), ConnectionState::Online);
  // Just the two ends of the status sequence are pinned, 1000 first and 400 as the latest once
  // online; the values between them may change without breaking this test.
  EXPECT_EQ(statuses.Raised().front().Value, 1000);
  EXPECT_EQ(statuses.Raised().back().Value, 400);

  connection_->Close(false, false);
  ASSERT_TRUE(disconnected.WaitFor(1));
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
  EXPECT_EQ(failed.Count(), 0u);
}

TEST_F(ClientConnectionTlsTest, AWrongPasswordFailsWithTheSignInCode) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->Connect("tls", "127.0.0.1", host_.Port(), account_.SignInName(), "wrong", "session", "");
  ASSERT_TRUE(failed.WaitFor(1));
  // CodeOf rethrows the stored exception and returns 0 for anything but a KorviError, so a failure
  // of another type does not pass as a refusal.
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), testing::kHostRefusedCredentials);
  EXPECT_EQ(connected.Count(), 0u);
}

TEST_F(ClientConnectionTlsTest, NobodyListeningFailsTheConnect) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  uint16_t port = 0;
  {
    // The listener lends its port number and is destroyed at the end of the block, before Connect,
    // so the port was a real one but its listener is gone.
    testing::LoopbackListener gone;
    port = gone.Port();
  }
  connection_->Connect("tls", "127.0.0.1", port, account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(failed.WaitFor(1));
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// A test host with a hostile sign-in of its own, beside the fixture's sound one.
class HostileSignInTest : public ClientConnectionTlsTest {
 protected:
  std::unique_ptr<testing::TlsTestHost> HostWith(testing::SignInQuirk quirk) {
    // The quirk is set on a copy, so account_ and the fixture's own host keep the ordinary
    // sign-in, while the name and password remain those the client sends.
    testing::TestHostAccount account = account_;
    account.Quirk = quirk;
    return std::make_unique<testing::TlsTestHost>(
        TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account);
  }
};

TEST_F(HostileSignInTest, AFinalRecordBeforeAnyAuthenticationFailsTheConnectWithTheStructureCode) {
  auto hostile = HostWith(testing::SignInQuirk::FinalRecordFirst);
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->Connect("tls", "127.0.0.1", hostile->Port(), account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(failed.WaitFor(1)) << "no ConnectFailed while the host keeps the connection";
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), result_code::kBadStructure);
  EXPECT_EQ(connected.Count(), 0u);
  // The client did not go on as if signed in: it ended the connection.
  testing::TestHostConnection* host = hostile->WaitForConnection();
  ASSERT_NE(host, nullptr);
  const auto outcome = host->WaitForOutcome();
  // Checked before the dereference below: a host that reported no outcome ends the test here.
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->SignedIn);
}

TEST_F(HostileSignInTest, AHostThatGoesQuietMidSignInFailsTheConnectWithTheTimeoutCode) {
  auto hostile = HostWith(testing::SignInQuirk::QuietMidSignIn);
  // With the host silent, this wait is what has to run out, so half a second keeps the test short.
  // It is set before Connect to cover the whole sign-in.
  connection_->SetSignInRecordWait(std::chrono::milliseconds(500));
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->Connect("tls", "127.0.0.1", hostile->Port(), account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(failed.WaitFor(1)) << "no ConnectFailed while the host stays quiet";
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), signin::kHostRecordWaitCode);
  EXPECT_EQ(connected.Count(), 0u);
}

TEST_F(HostileSignInTest, AHostThatNeverStartsTheSignInFailsTheConnectWithTheTimeoutCode) {
  auto hostile = HostWith(testing::SignInQuirk::QuietBeforeSignIn);
  connection_->SetSignInRecordWait(std::chrono::milliseconds(500));
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->Connect("tls", "127.0.0.1", hostile->Port(), account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(failed.WaitFor(1)) << "no ConnectFailed while the host never starts the sign-in";
  // The same code as for silence in the middle of the sign-in: the wait also covers the host's
  // very first record.
  EXPECT_EQ(CodeOf(failed.Raised()[0].Error), signin::kHostRecordWaitCode);
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
}

TEST_F(HostileSignInTest, TheSpecialUsersSecretGoesOverTls) {
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->SetSignInRecordWait(std::chrono::milliseconds(500));
  // This goes to the fixture's sound host, with the secret passed in the password's place. The
  // connect's own outcome is not asserted; the test looks at what the host received.
  connection_->Connect("tls", "127.0.0.1", host_.Port(), std::string(AuthNegotiator::kSpecialUserName), "ticket-secret",
                       "session", "");
  testing::TestHostConnection* host = host_.WaitForConnection();
  ASSERT_NE(host, nullptr);
  const auto outcome = host->WaitForOutcome();
  ASSERT_TRUE(outcome);
  // The test host expects an NTLM negotiate; what it got instead is the secret.
  ASSERT_FALSE(outcome->ClientRecords.empty());
  EXPECT_EQ(outcome->ClientRecords.front(), signin::record_type::kSecretAttributes);
  // An empty list passes, since the failure may not have been raised yet; if one was, it must not
  // be the refusal of the channel.
  for (const auto& args : failed.Raised()) EXPECT_NE(CodeOf(args.Error), result_code::kSignInChannelRefused);
}

}  // namespace
}  // namespace korvi
