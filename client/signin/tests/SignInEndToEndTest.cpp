// Whole sign-ins: the client's connection core with the negotiator on channel
// 16 against the test host, over the in-memory duplex and over loopback TCP,
// on both roads and with both host encodings; a wrong password is refused.
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/AuthNegotiator.h"
#include "client/signin/SignInSecurityHandover.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "protocol/engine/ConnectionCore.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/LoopbackSocket.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TestHostConnection.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::signin {
namespace {

using testing::SignInRoad;
using testing::TestHostAccount;
using testing::TestHostConnection;

// One test parameter: the sign-in method, how the host encodes the channel, and whether the bytes
// cross a real socket.
struct Road {
  SignInRoad road;
  ChannelEncoding encoding;
  bool overTcp;
};

// Makes the test name's suffix, for example NtlmZlibTcp. GoogleTest needs these suffixes to be
// unique within a suite and made of letters, digits and underscores, so a new field in Road must
// show up here if two parameters differ by it alone.
std::string Describe(const ::testing::TestParamInfo<Road>& info) {
  return std::string(info.param.road == SignInRoad::Ntlm ? "Ntlm" : "KeyExchange") +
         (info.param.encoding == ChannelEncoding::Zlib ? "Zlib" : "Plain") + (info.param.overTcp ? "Tcp" : "Memory");
}

class SignInEndToEndTest : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    // The current platform is shared by the whole process, so it is saved here and put back in
    // TearDown for the tests that follow.
    previous_ = PlatformFacts::Current();
    PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
  }
  void TearDown() override {
    // The core, the negotiator and the host are let go explicitly, because the members would
    // otherwise be destroyed after TearDown, when the previous platform is already back.
    core_.reset();
    negotiator_.reset();
    host_.reset();
    PlatformFacts::SetCurrent(previous_);
  }

  // Connects the client's core to a fresh test host and starts both sides.
  void Connect(const Road& road, const std::string& password) {
    std::shared_ptr<Stream> clientEnd;
    std::shared_ptr<Stream> hostEnd;
    if (road.overTcp) {
      testing::LoopbackListener listener;
      // Connecting before Accept on one thread doesn't block: the system completes a loopback
      // connection as soon as the listener is listening. The accepted socket outlives the
      // listener, which closes at the end of this block.
      clientEnd = testing::ConnectLoopback(listener.Port());
      hostEnd = listener.Accept();
    } else {
      auto duplex = MakeMemoryDuplex();
      clientEnd = duplex.local;
      hostEnd = duplex.remote;
    }
    // The host gets the fixture's account whatever password the client is given, so the password
    // argument alone decides whether the sign-in succeeds.
    host_ = std::make_unique<TestHostConnection>(hostEnd, road.road, account_, road.encoding);
    // The fixture shares this object with the negotiator, so a test can look at the resulting
    // channel cipher afterwards.
    security_ = std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>());
    const bool startOnOpen = road.road == SignInRoad::KeyExchange;
    negotiator_ = std::make_shared<AuthNegotiator>(startOnOpen, false, nullptr, security_, 0, "");
    negotiator_->SetUserName(account_.SignInName());
    negotiator_->SetPassword(password);
    // Both recorders are attached before either side starts, so an early event can't be missed.
    completed_ = std::make_unique<EventRecorder<NoArgs>>(negotiator_->Completed);
    failed_ = std::make_unique<EventRecorder<NegotiationFailedEventArgs>>(negotiator_->Failed);

    core_ = ConnectionCore::Create(0, ConnectionOptions{});
    // With the first three fields stored little-endian, the usual Guid layout, the sixteen bytes
    // run from 1 to 16, which makes a wrong byte order easy to spot.
    core_->SetSessionId(Guid{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}});
    core_->SetSessionText("session");
    core_->SetOpeningObject(std::vector<uint16_t>{32});
    // The negotiator is registered both as handler and as channel before the core starts.
    core_->RegisterChannelHandler(negotiator_);
    core_->RegisterChannel(negotiator_);
    host_->Start();
    // The stream is already connected, for TCP as well, so the host name and port given here don't
    // choose where the bytes go.
    core_->Start(std::make_shared<MemoryTransport>(clientEnd), TransportKind::WebSocket, "host.example", 443, {});
  }

  TestHostAccount account_;
  std::shared_ptr<IPlatformFacts> previous_;
  std::unique_ptr<TestHostConnection> host_;
  std::shared_ptr<HandshakeNegotiationSecurity> security_;
  std::shared_ptr<AuthNegotiator> negotiator_;
  std::unique_ptr<EventRecorder<NoArgs>> completed_;
  std::unique_ptr<EventRecorder<NegotiationFailedEventArgs>> failed_;
  std::unique_ptr<ConnectionCore> core_;
};

TEST_P(SignInEndToEndTest, SignsInAndHandsTheChannelSecurityToTheEngine) {
  // Opened before Connect, so that the password check at the end covers the log of the whole
  // sign-in.
  testing::ScopedLogCapture capture;
  Connect(GetParam(), account_.Password);
  // Waits for the client first and then for the host, as the two finish independently.
  ASSERT_TRUE(completed_->WaitFor(1));
  const auto outcome = host_->WaitForOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->SignedIn) << outcome->Failure;
  EXPECT_EQ(failed_->Count(), 0u);

  // Done after Completed, when the negotiated keys exist. After a refused sign-in there is no
  // channel cipher to hand over.
  SetChannelSecurity(*core_, *security_);
  ASSERT_TRUE(core_->Cipher());
  // What the engine encrypts, the host's keystream decrypts.
  std::vector<uint8_t> bytes(300);
  // The pattern wraps after 255, so byte 256 is 0 again.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // A copy is needed because both cipher calls change the bytes in place.
  const auto original = bytes;
  core_->Cipher()->EncryptBlock(bytes);
  // Built from the handshake the host kept, not from the client's, so a match proves that both
  // sides arrived at the same keys. Both keystreams must also stand at the same position, which is
  // why nothing else is encrypted in between.
  HandshakeNegotiationSecurity host(outcome->Handshake);
  host.ChannelCipher()->DecryptBlock(bytes);
  EXPECT_EQ(bytes, original);

  // Stopping first brings the lines logged during the stop into the password check.
  negotiator_->StopNegotiation();
  for (const auto& line : capture.Records())
    EXPECT_EQ(line.message.find(account_.Password), std::string::npos) << line.message;
}

// In memory, both roads run with both encodings. Over TCP, each road runs once, with Zlib.
INSTANTIATE_TEST_SUITE_P(Roads, SignInEndToEndTest,
                         ::testing::Values(Road{SignInRoad::KeyExchange, ChannelEncoding::Zlib, false},
                                           Road{SignInRoad::KeyExchange, ChannelEncoding::Plain, false},
                                           Road{SignInRoad::Ntlm, ChannelEncoding::Zlib, false},
                                           Road{SignInRoad::Ntlm, ChannelEncoding::Plain, false},
                                           Road{SignInRoad::KeyExchange, ChannelEncoding::Zlib, true},
                                           Road{SignInRoad::Ntlm, ChannelEncoding::Zlib, true}),
                         Describe);

// Adds nothing to the fixture. It needs its own suite name, because a TEST_P in the base suite
// would run with all of that suite's parameters, the key-exchange ones too.
class WrongPasswordTest : public SignInEndToEndTest {};

TEST_P(WrongPasswordTest, TheHostRefusesAWrongPasswordOnTheNtlmRoad) {
  Connect(GetParam(), "not-the-password");
  // Must stop the test on failure, as the first recorded event is indexed next.
  ASSERT_TRUE(failed_->WaitFor(1));
  try {
    // The event carries an exception pointer, and rethrowing it is the way to reach its type and
    // code. Another exception type leaves the try block and fails the test.
    std::rethrow_exception(failed_->Raised()[0].Error);
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(error.Code(), testing::kHostRefusedCredentials);
  }
  const auto outcome = host_->WaitForOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->Refused);
  EXPECT_FALSE(outcome->SignedIn);
  // A refusal must leave no trace of success: no Completed event and no channel cipher.
  EXPECT_EQ(completed_->Count(), 0u);
  EXPECT_FALSE(security_->ChannelCipher());
}

// The prefix Roads can be used again because the suite name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Roads, WrongPasswordTest,
                         ::testing::Values(Road{SignInRoad::Ntlm, ChannelEncoding::Zlib, false},
                                           Road{SignInRoad::Ntlm, ChannelEncoding::Zlib, true}),
                         Describe);

}  // namespace
}  // namespace korvi::signin
