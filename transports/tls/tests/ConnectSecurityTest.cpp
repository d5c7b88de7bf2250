// The TLS paths against servers that must not be trusted or waited for: weak
// certificates from a trusted CA (judged at the configuration's security
// level, refused unless the user pins them), a server that insists on a 1024-bit DH
// group, a listener that accepts and never answers, a host name that would
// inject a header line.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/LoopbackSocket.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/TlsTestServer.h"
#include "transports/tls/CertificateText.h"
#include "transports/tls/ConnectLimits.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/tls/TlsUpgradeSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

// A CA with an RSA key, so that it can sign with the old digests too.
struct WeakPki {
  TestIdentity ca = TestCertificates::MakeCa("Weak Test CA", {2048, nullptr});
  // Built from ca, so it must stay declared after it.
  std::shared_ptr<const TrustAnchors> anchors = TrustAnchors::FromCertificates({ca.certificate.get()});
};

struct WeakLeaf {
  const char* name;
  TestKeyOptions options;
};

// Each row sets one of the two options and leaves the other at 0 or null, so a failing row points
// to a single cause, the digest or the key size.
const WeakLeaf kWeakLeaves[] = {
    {"MD5 signature", {0, EVP_md5()}},
    {"SHA-1 signature", {0, EVP_sha1()}},
    {"RSA-1024 key", {1024, nullptr}},
};

// Runs the connect and returns the rejection by value, so the caller can look into its certificate
// record. Every other outcome adds a failure and leaves by an exception, since there is no record
// to return; that ends the calling test.
PinnedCertificateException ExpectRejected(const std::function<void()>& connect, const char* name) {
  try {
    connect();
  } catch (const PinnedCertificateException& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << ": expected a certificate rejection, got " << e.what();
    throw;
  }
  ADD_FAILURE() << name << ": a weak certificate was trusted";
  throw std::runtime_error("trusted");
}

TEST(WeakCertificateTest, ATrustedCaWeakLeafIsAChainErrorOnTheTlsTransportAndPinningStillAcceptsIt) {
  WeakPki pki;
  for (const WeakLeaf& leaf : kWeakLeaves) {
    const TestIdentity server = TestCertificates::Issue(pki.ca, {"localhost", {"localhost"}, {}}, leaf.options);
    TlsTestServer tls(server);
    auto transport = std::make_shared<TlsClientConnection>();
    transport->SetTrustAnchors(pki.anchors);
    const PinnedCertificateException rejected = ExpectRejected(
        [&] { transport->ConnectTls(TransportKind::Tls, "localhost", tls.Port(), std::nullopt); }, leaf.name);
    // The leaf names localhost, the host connected to, so the code must come from the chain and
    // not from the name.
    EXPECT_EQ(rejected.Certificate().ResultCode, result_code::kCertificateChainErrors) << leaf.name;
    EXPECT_FALSE(transport->CertificateTrusted()) << leaf.name;

    // The user may still trust it knowingly: pinned as a chain error is, it connects, untrusted.
    PinnedCertificate pinned = rejected.Certificate();
    // The record from the rejection becomes the pin: only its mode is changed before it is handed
    // back to a new transport.
    pinned.Mode = PinMode::Always;
    auto again = std::make_shared<TlsClientConnection>();
    again->SetTrustAnchors(pki.anchors);
    const auto result =
        std::any_cast<TransportConnectDetails>(again->ConnectTls(TransportKind::Tls, "localhost", tls.Port(), pinned).value);
    // The pin lets the connection through but changes no judgement: the transport stays untrusted
    // and the result still carries the chain error code.
    EXPECT_FALSE(again->CertificateTrusted()) << leaf.name;
    ASSERT_TRUE(result.Certificate) << leaf.name;
    EXPECT_EQ(result.Certificate->ResultCode, result_code::kCertificateChainErrors) << leaf.name;
    again->Disconnect(0);
  }
}

// The counterpart to the test above: the same kind of CA, name and connect with a 2048-bit leaf.
// It shows that the refusals there are due to the leaf's options and not to the CA or the setup.
TEST(WeakCertificateTest, ASoundLeafOfTheSameCaIsTrusted) {
  WeakPki pki;
  const TestIdentity server = TestCertificates::Issue(pki.ca, {"localhost", {"localhost"}, {}}, {2048, nullptr});
  TlsTestServer tls(server);
  auto transport = std::make_shared<TlsClientConnection>();
  transport->SetTrustAnchors(pki.anchors);
  transport->ConnectTls(TransportKind::Tls, "localhost", tls.Port(), std::nullopt);
  EXPECT_TRUE(transport->CertificateTrusted());
  transport->Disconnect(0);
}

TEST(WeakCertificateTest, TheInPlaceUpgradeRefusesAWeakLeafOfATrustedCa) {
  WeakPki pki;
  for (const WeakLeaf& leaf : kWeakLeaves) {
    const TestIdentity server = TestCertificates::Issue(pki.ca, {"host.example", {"host.example"}, {}}, leaf.options);
    MemoryDuplex duplex = MakeMemoryDuplex();
    SslCtxPtr serverContext = MakeTlsServerContext(server);
    auto serverStream = MakeTlsServerStream(serverContext.get(), duplex.remote);
    // Each side of a handshake waits for the other's messages, so the server's half needs its own
    // thread. Its exceptions are swallowed because the client's refusal may well make it fail, and
    // the test judges the client alone.
    auto handshake = std::async(std::launch::async, [serverStream] {
      try {
        serverStream->Handshake();
      } catch (const std::exception&) {
      }
    });
    // An upgrader serves one upgrade, so each leaf gets a new one.
    TlsUpgradeSession upgrader(pki.anchors);
    const PinnedCertificateException rejected = ExpectRejected(
        [&] { upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", {}}); }, leaf.name);
    EXPECT_EQ(rejected.Certificate().ResultCode, result_code::kCertificateChainErrors) << leaf.name;
    EXPECT_FALSE(upgrader.CertificateTrusted()) << leaf.name;
    // Both ends are closed before the wait on the server's half, which might otherwise still be
    // reading from the duplex.
    duplex.local->Close();
    duplex.remote->Close();
    handshake.get();
  }
}

// The certificate is sound and only the key exchange is refused. Reporting that as a certificate
// rejection would offer the user a pin that could not help.
TEST(HandshakeFailureTest, AServerThatInsistsOnA1024BitDhGroupIsAConnectFailureNotACertificatePrompt) {
  WeakPki pki;
  const TestIdentity server = TestCertificates::Issue(pki.ca, {"localhost", {"localhost"}, {}}, {2048, nullptr});
  TlsTestServer::Options options;
  options.weakDhOnly = true;
  TlsTestServer tls(server, options);
  auto transport = std::make_shared<TlsClientConnection>();
  transport->SetTrustAnchors(pki.anchors);
  try {
    transport->ConnectTls(TransportKind::Tls, "localhost", tls.Port(), std::nullopt);
    FAIL() << "a 1024-bit group was accepted";
  } catch (const PinnedCertificateException& e) {
    // This handler stands first, so a certificate rejection is named as such even if the next
    // handler would also catch it.
    FAIL() << "a sound certificate was reported as rejected: " << e.what();
  } catch (const ClientException& e) {
    EXPECT_EQ(e.HResult(), result_code::kConnectionFailed);
    EXPECT_NE(std::string(e.what()).find("TLS handshake failed"), std::string::npos) << e.what();
    // The words are OpenSSL's own reason text, so the message must carry the library's cause and
    // not just a general failure.
    EXPECT_NE(std::string(e.what()).find("dh key too small"), std::string::npos) << e.what();
  }
  // The certificate itself was sound and is still handed back.
  ASSERT_TRUE(transport->CertificateRecord());
  // The server's certificate comes ahead of its key exchange message, so it has been judged, with
  // result 0, by the time the group is refused.
  EXPECT_EQ(transport->CertificateRecord()->ResultCode, 0);
}

TEST(ConnectDeadlineTest, AListenerThatAcceptsAndNeverAnswersFailsTheConnectWithTheTimeoutCode) {
  testing::LoopbackListener silent;  // accepts (through the kernel's queue) and never speaks
  auto transport = std::make_shared<TlsClientConnection>();
  // The TCP connection itself succeeds at once, so these 300 ms run out while the client waits for
  // the server's first TLS message.
  transport->SetConnectTimeout(300ms);
  try {
    transport->ConnectTls(TransportKind::Tls, "127.0.0.1", silent.Port(), std::nullopt);
    FAIL() << "the connect to a silent server succeeded";
  } catch (const PinnedCertificateException&) {
    FAIL() << "a time-out was reported as a certificate rejection";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.HResult(), kConnectTimeoutCode);
    EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
}

TEST(ConnectDeadlineTest, TheCallersStopEndsTheHandshakeAtOnceAsACancel) {
  testing::LoopbackListener silent;
  auto transport = std::make_shared<TlsClientConnection>();
  std::stop_source stop;
  // Runs on another thread because the connect blocks until the stop. What it throws is kept in
  // the future and comes out at get.
  auto connect = std::async(std::launch::async, [&] {
    transport->ConnectTls(TransportKind::Tls, "127.0.0.1", silent.Port(), std::nullopt, stop.get_token());
  });
  // The connect is waiting for the server's hello once the listener has the socket.
  auto accepted = silent.Accept(10s);
  ASSERT_TRUE(accepted);
  stop.request_stop();
  // The bounded wait comes before get, which would block for as long as the handshake did.
  ASSERT_EQ(connect.wait_for(10s), std::future_status::ready) << "the stop did not end the handshake";
  EXPECT_THROW(connect.get(), OperationCanceledError);
}

TEST(HostNameTest, AHostNameWithControlCharactersIsRefusedBeforeAnyConnection) {
  testing::LoopbackListener listener;
  // The last name is built with an explicit length of 3, since a plain C string would end at the
  // zero byte and leave the valid name "a".
  for (const std::string& host : {std::string("127.0.0.1\r\nX-Injected: 1"), std::string("local\thost"),
                                 std::string("a\0b", 3)}) {
    auto transport = std::make_shared<TlsClientConnection>();
    EXPECT_THROW(transport->ConnectTls(TransportKind::Tls, host, listener.Port(), std::nullopt), ClientException);
  }
  // Asked once after all three names: a connection made for any of them would be waiting in the
  // listener's queue, so the time-out covers the whole loop.
  EXPECT_THROW(listener.Accept(50ms), TimeoutError) << "a connection was made for a refused host name";
}

}  // namespace
}  // namespace korvi
