// The in-place TLS upgrade: a real handshake over an in-memory stream against
// the OpenSSL server role, alone and inside a live connection-core session.
#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

#include "foundation/clienterrors/ClientException.h"
#include "transports/registry/TransportRegistry.h"
#include "testsupport/ConnectionCoreFixture.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/MessageCodes.h"
#include "testsupport/FakeChannelParticipant.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/TlsTestServer.h"
#include "transports/tls/CertificateText.h"
#include "transports/tls/TlsUpgradeSession.h"

namespace korvi {
namespace {

// One CA, a server certificate from it and anchors that trust it. The CA is declared first because
// the other two members are built from it, and the name host.example has to match the host given
// in the upgrade request.
struct TestPki {
  TestIdentity ca = TestCertificates::MakeCa("Upgrade Test CA");
  TestIdentity server = TestCertificates::Issue(ca, {"host.example", {"host.example"}, {}});
  std::shared_ptr<const TrustAnchors> anchors = TrustAnchors::FromCertificates({ca.certificate.get()});
};

// The server's half of the handshake on its own thread; the future holds its outcome.
std::future<void> ServeHandshake(const std::shared_ptr<TlsBioStream>& server) {
  // The async policy forces a thread of its own. A deferred call would start only at get(), while
  // Upgrade would already be waiting for the server's answer. The lambda holds its own shared
  // pointer, so the stream lives until the handshake is over.
  return std::async(std::launch::async, [server] { server->Handshake(); });
}

TEST(TlsUpgradeSessionTest, ATrustedCertificateUpgradesAndDataFlowsBothWays) {
  TestPki pki;
  MemoryDuplex duplex = MakeMemoryDuplex();
  SslCtxPtr serverContext = MakeTlsServerContext(pki.server);
  auto server = MakeTlsServerStream(serverContext.get(), duplex.remote);
  auto handshake = ServeHandshake(server);

  TlsUpgradeSession upgrader(pki.anchors);
  // Runs the client's half on this thread and returns once the handshake is done, so the server's
  // half must already be under way.
  std::shared_ptr<Stream> tls = upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}});
  // Rethrows a failure of the server's half here, before the data checks could hide its cause.
  handshake.get();
  EXPECT_TRUE(upgrader.CertificateTrusted());
  EXPECT_EQ(upgrader.CertificateRecord()->ResultCode, 0);
  EXPECT_EQ(upgrader.Options().host, "host.example");

  const std::vector<uint8_t> up = {1, 2, 3, 4};
  tls->Write(up);
  std::vector<uint8_t> got(4);
  ASSERT_EQ(server->Read(got), 4u);
  EXPECT_EQ(got, up);
  server->Write(std::vector<uint8_t>{9, 8});
  // The buffer holds four bytes but two were sent: a read returns what has arrived and does not
  // wait to fill the buffer.
  ASSERT_EQ(tls->Read(got), 2u);
  EXPECT_EQ(got[0], 9);
}

// An upgrader is good for one attempt, whatever its outcome. The self-signed certificate makes the
// first attempt fail in the certificate check, after the handshake has begun.
TEST(TlsUpgradeSessionTest, ASecondUpgradeFailsEvenAfterTheFirstFailed) {
  TestPki pki;
  TestIdentity selfSigned = TestCertificates::SelfSigned({"host.example", {"host.example"}, {}});
  MemoryDuplex duplex = MakeMemoryDuplex();
  SslCtxPtr serverContext = MakeTlsServerContext(selfSigned);
  auto server = MakeTlsServerStream(serverContext.get(), duplex.remote);
  auto handshake = ServeHandshake(server);

  TlsUpgradeSession upgrader(pki.anchors);
  try {
    upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}});
    FAIL() << "a self-signed certificate is not trusted by the upgrade";
  } catch (const PinnedCertificateException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.Certificate().ResultCode), 0xC004C02Fu);
    EXPECT_EQ(error.Certificate().Mode, PinMode::None);
  }
  // The refusal reaches the server as an error in its own handshake, which the future carries over
  // to this thread.
  EXPECT_THROW(handshake.get(), IoError) << "the server sees the refusal";
  EXPECT_FALSE(upgrader.CertificateTrusted());
  // InvalidOperationError, not a second certificate rejection, shows that the call is refused
  // before another handshake starts.
  EXPECT_THROW(upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}}), InvalidOperationError);
}

TEST(TlsUpgradeSessionTest, ASecondUpgradeAfterASuccessfulOneFails) {
  TestPki pki;
  MemoryDuplex duplex = MakeMemoryDuplex();
  SslCtxPtr serverContext = MakeTlsServerContext(pki.server);
  auto server = MakeTlsServerStream(serverContext.get(), duplex.remote);
  auto handshake = ServeHandshake(server);
  TlsUpgradeSession upgrader(pki.anchors);
  auto tls = upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}});
  handshake.get();
  // The second call gets a different stream, the encrypted one, so the refusal depends on the
  // upgrader and not on the stream it is given.
  EXPECT_THROW(upgrader.Upgrade(tls, StreamUpgradeRequest{"host.example", {}}), InvalidOperationError);
}

// No server answers on this duplex, so each refusal has to come before any handshake; an upgrade
// that started one would wait for a reply. Close may be repeated, but after Dispose even Close
// throws.
TEST(TlsUpgradeSessionTest, CloseBeforeAnyUpgradeRefusesLaterUpgradesAndDisposeRefusesEverything) {
  MemoryDuplex duplex = MakeMemoryDuplex();
  TlsUpgradeSession upgrader;
  upgrader.Close();
  EXPECT_TRUE(upgrader.Closed());
  upgrader.Close();  // a second call does nothing
  EXPECT_THROW(upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}}), InvalidOperationError);
  upgrader.Dispose();
  EXPECT_TRUE(upgrader.IsDisposed());
  EXPECT_THROW(upgrader.Close(), ObjectClosedError);
  EXPECT_THROW(upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}}), ObjectClosedError);
}

TEST(TlsUpgradeSessionTest, CloseEndsTheTlsStreamAndLeavesTheStreamBeneathOpen) {
  TestPki pki;
  MemoryDuplex duplex = MakeMemoryDuplex();
  SslCtxPtr serverContext = MakeTlsServerContext(pki.server);
  auto server = MakeTlsServerStream(serverContext.get(), duplex.remote);
  auto handshake = ServeHandshake(server);
  TlsUpgradeSession upgrader(pki.anchors);
  auto tls = upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}});
  handshake.get();
  upgrader.Close();
  EXPECT_THROW(tls->Write(std::vector<uint8_t>{1}), ObjectClosedError);
  uint8_t buffer[8];
  // Zero bytes means an orderly end of the TLS stream; a stream cut off without the alert would
  // not count as one.
  EXPECT_EQ(server->Read(buffer), 0u) << "the closing alert reached the server";
  duplex.local->Write(std::vector<uint8_t>{42});  // the plain stream still works
  upgrader.Dispose();
}

TEST(TlsUpgradeProviderTest, TheRegistryGivesNoUpgraderBeforeInstallAndANewOneEachTimeAfter) {
  // A registry of its own, not the shared default one, so the provider installed here does not
  // reach other tests.
  TransportRegistry registry;
  EXPECT_EQ(registry.CreateStreamUpgrader(), nullptr);
  registry.SetFallbackProvider(std::make_shared<TlsUpgradeProvider>());
  auto first = registry.CreateStreamUpgrader();
  auto second = registry.CreateStreamUpgrader();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first.get(), second.get());
  // The registry hands out the upgrader through a general type; the cast checks that the fallback
  // provider really made it.
  EXPECT_NE(dynamic_cast<TlsUpgradeSession*>(first.get()), nullptr);
}

// The whole road: a live session over a plain in-memory transport is switched
// to TLS by the peer, the engine's upgrader comes from the registry, and
// channel data then flows both ways through the encrypted stream.
class LiveSessionUpgradeTest : public ConnectionCoreTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the core used in the lines below comes from it.
    ConnectionCoreTest::SetUp();
    participant_ = std::make_shared<FakeChannelParticipant>(2);
    participant_->SendOpenMessageOnOpen(true);
    core_->RegisterChannelHandler(participant_);
    core_->RegisterChannel(participant_);
    // The recorder is attached before a test starts the core, so an early event cannot be missed.
    established_ = std::make_unique<EventRecorder<SessionEstablishedArgs>>(core_->SessionEstablished);
    // The engine asks the process-wide registry for its upgrader, so the provider is installed
    // there, with the test CA as its anchors.
    TransportRegistry::Default().SetFallbackProvider(std::make_shared<TlsUpgradeProvider>(pki_.anchors));
  }
  void TearDown() override {
    core_.reset();
    established_.reset();
    // The default registry outlives this test. Left in place, the provider would hand later tests
    // an upgrader that trusts this CA.
    TransportRegistry::Default().SetFallbackProvider(nullptr);
    ConnectionCoreTest::TearDown();
  }

  TestPki pki_;
  std::shared_ptr<FakeChannelParticipant> participant_;
  std::unique_ptr<EventRecorder<SessionEstablishedArgs>> established_;
};

TEST_F(LiveSessionUpgradeTest, ThePeerSwitchesTheSessionToTlsAndChannelDataStillFlowsBothWays) {
  StartCore();
  // Takes the core's opening off the stream first, so that the next frame read is its answer to
  // the record sent below.
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, message_codes::kSendUpgradeExpected}));
  ShortRecord18 host;
  host.firstId = SequentialGuid();
  host.text = "host one";
  peer_.Send(ShortRecord15(1).ToBytes());
  peer_.Send(host.ToBytes());

  // The peer's handshake follows: from here the plain stream carries TLS.
  SslCtxPtr serverContext = MakeTlsServerContext(pki_.server);
  // The server role sits on the same end of the duplex that the plain peer has used. The message
  // sent next is the last plain one; any further plain bytes would land in the middle of the
  // handshake.
  auto server = MakeTlsServerStream(serverContext.get(), duplex_.remote);
  peer_.SendShort(message_codes::kSendHandshakeFollows);
  // The server's half can run on the test's thread here, because the core does the client's half
  // on its side.
  server->Handshake();
  // From now on frames go through this second peer, which reads and writes over the encrypted
  // stream.
  FakePeer tlsPeer(server);

  // The session counts as established only after the upgrade, and the event is raised while this
  // thread runs on, hence the wait.
  ASSERT_TRUE(established_->WaitFor(1));
  EXPECT_TRUE(transport_->CertificateTrusted()) << "the upgrader's verdict is copied to the transport";
  EXPECT_FALSE(transport_->FlushAfterWrite());

  tlsPeer.Send(ChannelRecord4{{2, 1}}.ToBytes());
  EXPECT_EQ(tlsPeer.NextFrame(),
            (std::vector<uint8_t>{0xF9, 0x08, 0x03, 0x02, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00}));
  participant_->Outgoing()->Push({0xAA, 0xBB});
  // The frame starts with 2, the number the participant was made with, followed by the two bytes
  // pushed.
  EXPECT_EQ(tlsPeer.NextFrame(), (std::vector<uint8_t>{2, 0xAA, 0xBB}));
  tlsPeer.Send(ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}.ToBytes());
  tlsPeer.Send(std::vector<uint8_t>{3, 0x10, 0x20, 0x30});
  ASSERT_TRUE(participant_->WaitForReceived(3));
  // The data frame starts with 3; the participant receives the three bytes after it, without that
  // leading byte.
  EXPECT_EQ(participant_->Received(), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(failed_->Count(), 0u);
  core_->Close(0);
}

TEST_F(LiveSessionUpgradeTest, AnUntrustedCertificateFailsTheSessionWithTheCertificatesRecord) {
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, message_codes::kSendUpgradeExpected}));

  TestIdentity selfSigned = TestCertificates::SelfSigned({"host.example", {"host.example"}, {}});
  SslCtxPtr serverContext = MakeTlsServerContext(selfSigned);
  auto server = MakeTlsServerStream(serverContext.get(), duplex_.remote);
  peer_.SendShort(message_codes::kSendHandshakeFollows);
  // The handshake runs on this thread, so the client's refusal shows up here directly and not
  // through a future.
  EXPECT_THROW(server->Handshake(), IoError) << "the client refuses the certificate";

  ASSERT_TRUE(failed_->WaitFor(1));
  try {
    // The failure event holds the error as an exception pointer, and rethrowing it is the way to
    // see its type. An error of another type would pass the handler and fail the test.
    std::rethrow_exception(failed_->Raised().front().error);
  } catch (const PinnedCertificateException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.HResult()), 0xC004C02Fu);
    ASSERT_TRUE(error.Certificate().Details.has_value());
    EXPECT_EQ(error.Certificate().Details->Hash, CertificateHash(selfSigned.certificate.get()));
  }
  EXPECT_FALSE(transport_->CertificateTrusted());
  // A refused certificate must end the session before it is announced, so no established event may
  // have been raised beside the failure.
  EXPECT_EQ(established_->Count(), 0u);
}

}  // namespace
}  // namespace korvi
