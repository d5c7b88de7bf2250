// The TLS transport against a real TLS server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <numeric>

#include "foundation/clienterrors/ClientException.h"
#include "transports/registry/TransportRegistry.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/TlsTestServer.h"
#include "transports/tls/CertificateText.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

// The result carries its details in a std::any, so a value of another type throws
// std::bad_any_cast and fails the test that called this.
TransportConnectDetails DetailsFrom(const TransportConnectResult& result) {
  return std::any_cast<TransportConnectDetails>(result.value);
}

// Gives each test a CA of its own, a certificate for localhost issued by it and transports that
// trust that CA. Tests provoke a rejection by connecting to another name or by serving a
// self-signed certificate.
class TlsClientConnectionTest : public ::testing::Test {
 protected:
  std::shared_ptr<TlsClientConnection> NewTransport() {
    auto transport = std::make_shared<TlsClientConnection>();
    transport->SetTrustAnchors(anchors_);
    return transport;
  }

  // Writes a megabyte while another thread reads the echo: one reader and one
  // writer on the stream at once, as the engine uses it.
  static void ExpectEcho(Stream& stream) {
    // The echo of 1,048,576 bytes comes back while later parts are still being written. Without a
    // reader at work, the buffers between the two ends could fill and both sides would wait.
    std::vector<uint8_t> sent(1 << 20);
    // The values run 7, 8 and so on to 255, then wrap to 0. A block of 10000 bytes moves the
    // pattern on by 16 (10000 = 39 * 256 + 16), so the second block starts at 23 and two
    // neighbouring blocks that changed places would show.
    std::iota(sent.begin(), sent.end(), uint8_t{7});
    stream.SetReadTimeout(20000);
    std::vector<uint8_t> received;
    std::thread reader([&] {
      std::vector<uint8_t> buffer(8192);
      while (received.size() < sent.size()) {
        const std::size_t n = stream.Read(buffer);
        // Zero is the end of the stream. Leaving here lets the comparison below report the missing
        // bytes instead of looping without end.
        if (n == 0) return;
        received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      }
    });
    for (std::size_t offset = 0; offset < sent.size(); offset += 10000) {
      // The size does not divide evenly: 104 writes of 10000 bytes leave 8576 for the last, which
      // the minimum cuts to fit.
      stream.Write(std::span<const uint8_t>(sent).subspan(offset, std::min<std::size_t>(10000, sent.size() - offset)));
    }
    // The reader's thread fills the received bytes, so they may be compared only after it has
    // ended.
    reader.join();
    EXPECT_EQ(received, sent);
  }

  // Members are initialised in the order they are declared, and both the certificate and the
  // anchors below are made from this CA, so it must stay first.
  TestIdentity ca_ = TestCertificates::MakeCa("Transport Test CA");
  TestIdentity localhost_ = TestCertificates::Issue(ca_, {"localhost", {"localhost"}, {}});
  std::shared_ptr<const TrustAnchors> anchors_ = TrustAnchors::FromCertificates({ca_.certificate.get()});
};

TEST_F(TlsClientConnectionTest, ACertificateOfTheTestCaForTheRightNameConnectsAndIsTrusted) {
  TlsTestServer server(localhost_);
  auto transport = NewTransport();
  EXPECT_EQ(transport->GetStream(), nullptr) << "no stream before the connect";
  const TransportConnectDetails result =
      DetailsFrom(transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt));
  EXPECT_TRUE(transport->CertificateTrusted());
  // A trusted certificate is reported too, with result code 0 and no pin mode, so the caller can
  // show it without a rejection.
  ASSERT_TRUE(result.Certificate.has_value());
  EXPECT_EQ(result.Certificate->ResultCode, 0);
  EXPECT_EQ(result.Certificate->Mode, PinMode::None);
  ASSERT_TRUE(result.Certificate->Details.has_value());
  EXPECT_EQ(result.Certificate->Details->Hash, CertificateHash(localhost_.certificate.get()));
  EXPECT_EQ(result.Info.Endpoint.Address, "127.0.0.1");
  EXPECT_EQ(result.Info.Endpoint.Port, server.Port());
  EXPECT_EQ(result.Info.Route, 3);
  EXPECT_TRUE(transport->IsConnected());
  ExpectEcho(*transport->GetStream());
  transport->Disconnect(0);
}

TEST_F(TlsClientConnectionTest, AWrongNameFailsWithTheCertificateAndPinningItsHashThenConnects) {
  TlsTestServer server(localhost_);
  PinnedCertificate record;
  try {
    NewTransport()->ConnectTls(TransportKind::Tls, "127.0.0.1", server.Port(), std::nullopt);
    // FAIL returns from the test, so the checks below do not run on an empty record.
    FAIL() << "a name mismatch must not connect";
  } catch (const PinnedCertificateException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.HResult()), 0xC004C02Eu);
    record = error.Certificate();
  }
  EXPECT_EQ(static_cast<uint32_t>(record.ResultCode), 0xC004C02Eu);
  EXPECT_EQ(record.Mode, PinMode::None);
  ASSERT_TRUE(record.Details.has_value());
  EXPECT_EQ(record.Details->RawData, CertificateDer(localhost_.certificate.get()));
  EXPECT_NE(record.Details->DisplayName.find("localhost"), std::string::npos);

  // The user trusts exactly this certificate.
  PinnedCertificate pinned = record;
  // The record of a rejection comes with mode None and admits nothing by itself; the mode has to
  // be set before its hash counts as a pin.
  pinned.Mode = PinMode::MatchHash;
  auto transport = NewTransport();
  const auto result = DetailsFrom(transport->ConnectTls(TransportKind::Tls, "127.0.0.1", server.Port(), pinned));
  EXPECT_FALSE(transport->CertificateTrusted()) << "accepted, but not without a remaining error";
  // The pin lets the connection through but does not clear the finding: the name mismatch is still
  // reported.
  EXPECT_EQ(static_cast<uint32_t>(result.Certificate->ResultCode), 0xC004C02Eu);
  ExpectEcho(*transport->GetStream());

  // Another certificate's hash does not open the door; neither does mode 0.
  PinnedCertificate wrongHash = pinned;
  // Flipping all bits of one byte makes sure the hash differs from the real one, whatever that is.
  wrongHash.Details->Hash[0] ^= 0xFF;
  EXPECT_THROW(NewTransport()->ConnectTls(TransportKind::Tls, "127.0.0.1", server.Port(), wrongHash),
               PinnedCertificateException);
  // This record holds the right hash, but its mode is still None, so the hash is not enough.
  EXPECT_THROW(NewTransport()->ConnectTls(TransportKind::Tls, "127.0.0.1", server.Port(), record),
               PinnedCertificateException);
}

// Connect takes the pin as a std::any, unlike ConnectTls. The name does not match here either, so
// the connect can succeed only if the record, with its mode Always, arrives at the certificate
// check.
TEST_F(TlsClientConnectionTest, TheEngineHandsThePinnedRecordThroughItsConnectArgument) {
  TlsTestServer server(localhost_);
  PinnedCertificate always;
  always.Mode = PinMode::Always;
  auto transport = NewTransport();
  transport->Connect(TransportKind::Tls, "127.0.0.1", server.Port(), std::any(always), {}, {});
  EXPECT_EQ(transport->Pinned(), always);
  EXPECT_FALSE(transport->CertificateTrusted());
}

// The certificate names localhost correctly, so what remains is that no trusted CA issued it. That
// has a code of its own, 0xC004C02F, where a wrong name gives 0xC004C02E.
TEST_F(TlsClientConnectionTest, SelfSignedWithAcceptAnyConnectsUntrustedAndRejectedWithoutIt) {
  TlsTestServer server(TestCertificates::SelfSigned({"localhost", {"localhost"}, {}}));
  auto refused = NewTransport();
  EXPECT_FALSE(refused->AcceptAnyCertificate()) << "accept-any is off unless the caller sets it";
  try {
    refused->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt);
    FAIL() << "an untrusted self-signed certificate must not connect";
  } catch (const PinnedCertificateException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.Certificate().ResultCode), 0xC004C02Fu);
  }

  auto transport = NewTransport();
  // Set before the connect, since the certificate is judged during the handshake. It changes
  // whether the connection is allowed, not the verdict: trust stays false and the code is kept.
  transport->SetAcceptAnyCertificate(true);
  const auto result = DetailsFrom(transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt));
  EXPECT_FALSE(transport->CertificateTrusted());
  EXPECT_EQ(static_cast<uint32_t>(result.Certificate->ResultCode), 0xC004C02Fu);
  ExpectEcho(*transport->GetStream());
}

TEST_F(TlsClientConnectionTest, APortWithNoListenerIsARefusedConnection) {
  // A port that was free a moment ago: bound, then closed.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, which asks the system for any free port; getsockname then
  // reads back the one it chose.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  try {
    // The socket address keeps its port in network byte order, while ConnectTls takes a plain
    // number.
    NewTransport()->ConnectTls(TransportKind::Tls, "127.0.0.1", ntohs(address.sin_port), std::nullopt);
    FAIL();
  } catch (const ClientException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.HResult()), 0xC004C04Du) << error.what();
  }
}

TEST_F(TlsClientConnectionTest, AnUnknownHostNameIsANameResolutionFailure) {
  try {
    // The top-level name "invalid" is reserved and is never given to a real host, so the lookup
    // fails on any network.
    NewTransport()->ConnectTls(TransportKind::Tls, "no-such-host.invalid", 443, std::nullopt);
    FAIL();
  } catch (const ClientException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.HResult()), 0xC004C050u) << error.what();
  }
}

TEST_F(TlsClientConnectionTest, AConnectThatIsNeverAnsweredTimesOutWithinItsTime) {
  UnansweredListener listener;
  auto transport = NewTransport();
  // Short enough to keep the test quick. The limit of five seconds below leaves room for a slow
  // machine, yet shows that this setting ended the wait and not the system's own, much longer one.
  transport->SetConnectTimeout(std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  try {
    transport->ConnectTls(TransportKind::Tls, "127.0.0.1", listener.Port(), std::nullopt);
    ADD_FAILURE() << "the connect passed";
  } catch (const ClientException& error) {
    EXPECT_EQ(error.HResult(), kConnectTimeoutCode) << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(TlsClientConnectionTest, AStopDuringTheConnectCancelsIt) {
  UnansweredListener listener;
  auto transport = NewTransport();
  std::stop_source stop;
  // The stop may come before ConnectTls begins to wait or while it waits. Both orders must end in
  // the same OperationCanceledError.
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_THROW(transport->ConnectTls(TransportKind::Tls, "127.0.0.1", listener.Port(), std::nullopt, stop.get_token()),
               OperationCanceledError);
  stopper.join();
}

TEST_F(TlsClientConnectionTest, AServerThatIsNotTlsFailsTheHandshakeWithoutARecord) {
  // A listener that accepts and closes at once.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  listen(fd, 4);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // ConnectTls blocks this thread until the handshake ends, so the accept has to run on another
  // one.
  std::thread closer([fd] {
    const int client = accept(fd, nullptr, nullptr);
    if (client >= 0) close(client);
  });
  // The handshake failed before any certificate was judged: a connect failure, not a prompt.
  try {
    NewTransport()->ConnectTls(TransportKind::Tls, "127.0.0.1", ntohs(address.sin_port), std::nullopt);
    ADD_FAILURE() << "the connect passed";
  } catch (const PinnedCertificateException& error) {
    // Caught apart from other client errors, because a caller could take this type as a reason to
    // ask the user about a certificate that was never received.
    ADD_FAILURE() << "reported as a certificate rejection: " << error.what();
  } catch (const ClientException& error) {
    EXPECT_EQ(error.HResult(), result_code::kConnectionFailed) << error.what();
  }
  // The join comes before the close, so the listening descriptor is not closed while accept still
  // uses it.
  closer.join();
  close(fd);
}

// The host name cannot be resolved, so a lookup would end in a name resolution failure. Getting
// InvalidArgumentError instead shows that the kind is checked first, and the two getters show that
// the arguments were stored before that check.
TEST_F(TlsClientConnectionTest, KindOtherThanTlsFailsBeforeAnyLookupButAfterStoringHostAndPinned) {
  auto transport = NewTransport();
  PinnedCertificate pinned;
  pinned.Mode = PinMode::Always;
  EXPECT_THROW(transport->ConnectTls(TransportKind::WebSocket, "no-such-host.invalid", 443, pinned),
               InvalidArgumentError);
  EXPECT_EQ(transport->Host(), "no-such-host.invalid");
  EXPECT_EQ(transport->Pinned(), pinned);
}

TEST_F(TlsClientConnectionTest, DisconnectTwiceAndUseAfterDisposeFail) {
  TlsTestServer server(localhost_);
  auto transport = NewTransport();
  transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt);
  transport->Disconnect(3);
  EXPECT_THROW(transport->Disconnect(0), StateException);
  EXPECT_THROW(transport->GetStream(), StateException);
  EXPECT_THROW(transport->IsConnected(), StateException);
  // A transport serves one connection: after a disconnect it cannot connect again, and the caller
  // needs a new one.
  EXPECT_THROW(transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt), StateException);
  transport->Dispose();
  // Disposal outranks the disconnected state: the same calls that gave StateException above now
  // give ObjectClosedError.
  EXPECT_THROW(transport->Disconnect(0), ObjectClosedError);
  EXPECT_THROW(transport->GetStream(), ObjectClosedError);
}

TEST_F(TlsClientConnectionTest, DisconnectEndsABlockedRead) {
  TlsTestServer server(localhost_);
  auto transport = NewTransport();
  transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt);
  auto stream = transport->GetStream();
  std::promise<void> ended;
  std::thread reader([&] {
    uint8_t buffer[16];
    try {
      // The read may end with zero bytes or with an error, depending on where the disconnect meets
      // it. Both count as ended; what matters is that the thread does not stay blocked.
      while (stream->Read(buffer) > 0) {
      }
    } catch (const KorviError&) {
    }
    ended.set_value();
  });
  transport->Disconnect(0);
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  reader.join();
}

TEST_F(TlsClientConnectionTest, ConnectInfoWithoutARemoteEndGivesTheDefaultAddress) {
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  // A socket that was never connected has no remote address, and this must give the default
  // address and port 0 rather than an exception.
  const TransportConnectInfo info = TlsClientConnection::CreateConnectInfo(SocketHandle(unconnected));
  EXPECT_EQ(info.Endpoint.Address, tls_text::kDefaultAddress);
  EXPECT_EQ(info.Endpoint.Port, 0);
  EXPECT_EQ(info.Route, 3);
}

// Other kinds give null instead of throwing. Two calls must not share an object, because a
// transport cannot be used again after its disconnect.
TEST_F(TlsClientConnectionTest, TheFactoryMakesANewTransportForKind4Only) {
  TlsTransportFactory factory;
  EXPECT_EQ(factory.Create(1), nullptr);
  EXPECT_EQ(factory.Create(2), nullptr);
  auto first = factory.Create(4);
  auto second = factory.Create(4);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Kind(), TransportKind::Tls);
}

}  // namespace
}  // namespace korvi
