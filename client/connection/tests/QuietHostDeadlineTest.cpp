// A host that completes the transport (the TLS handshake of kind 4, the
// WebSocket upgrade over TCP or over TLS) and then never announces itself
// fails the connect when the connect's deadline passes, with the time-out's
// code and a message naming that deadline, as a host that never answered
// does; a host that announces itself in time is not hurried by it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testsupport/ConnectionTestKit.h"
#include "foundation/errors/ErrorText.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/TlsTestHost.h"
#include "protocol/transport/ConnectLimits.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/websocket/WebSocketTransport.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short enough for a test, long enough for a loopback connect under load.
constexpr std::chrono::milliseconds kLimit = 1500ms;

class NoRelays : public ISystemRelayLookup {
 public:
  std::optional<std::vector<RelayEndpoint>> GetRelays(std::string_view, Callback) override {
    return std::vector<RelayEndpoint>{};
  }
};

// The product's transports, with the connect's limit shortened.
class ShortDeadlineTransports : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override {
    if (kind == static_cast<int32_t>(TransportKind::Tls)) {
      auto tls = std::make_shared<TlsClientConnection>();
      tls->SetConnectTimeout(kLimit);
      return tls;
    }
    auto ws = std::make_shared<WebSocketTransport>(std::make_shared<NoRelays>());
    ws->SetConnectTimeout(kLimit);
    return ws;
  }
};

struct Road {
  testing::HostTransport transport;
  const char* scheme;
};

constexpr Road kRoads[] = {
    {testing::HostTransport::Tls, "tls"},
    {testing::HostTransport::Ws, "ws"},
    {testing::HostTransport::Wss, "wss"},
};

struct Attempt {
  std::unique_ptr<ClientConnection> connection;
  TransportRegistry registry;

  Attempt() {
    auto factory = std::make_shared<ShortDeadlineTransports>();
    for (int32_t kind : {1, 2, 4}) registry.RegisterTransport(kind, factory);
    connection = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry);
    connection->SetCoreCodes({99});
    connection->SetSecurity(testing::NewSignInSecurity());
    connection->SetAcceptAnyCertificate(true);
    // Far beyond the connect's limit: what ends a quiet opening is the connect's deadline.
    connection->SetSignInRecordWait(60s);
  }
};

TEST(QuietHostDeadlineTest, AHostQuietAfterTheTransportFailsTheConnectAtTheConnectsDeadline) {
  testing::ConnectionEnvironment environment;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.scheme);
    testing::TestHostAccount account;
    account.Quirk = testing::SignInQuirk::QuietAfterTransport;
    testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account,
                              testing::SignInRoad::Ntlm, road.transport);
    Attempt attempt;
    EventRecorder<ConnectionEventArgs> failed(attempt.connection->ConnectFailed);
    EventRecorder<EmptyEventArgs> connected(attempt.connection->Connected);
    const auto started = Clock::now();
    attempt.connection->Connect(road.scheme, "127.0.0.1", host.Port(), account.SignInName(), account.Password,
                                "session", "");
    ASSERT_TRUE(failed.WaitFor(1, kLimit + 10s)) << "the connect is still waiting on a quiet host";
    const auto took = Clock::now() - started;
    const std::exception_ptr error = failed.Raised()[0].Error;
    EXPECT_EQ(testing::CodeOf(error), kConnectTimeoutCode);
    EXPECT_NE(ErrorText(error).find("did not answer within 1500 ms"), std::string::npos) << ErrorText(error);
    EXPECT_GE(took, kLimit - 100ms);
    EXPECT_LT(took, kLimit + 5s);
    EXPECT_EQ(connected.Count(), 0u);
    // The host did get through its transport: the quiet part was its own.
    const auto first = host.WaitForFirstSession(10s);
    EXPECT_TRUE(first.Served);
    EXPECT_FALSE(first.SignedIn);
  }
}

TEST(QuietHostDeadlineTest, AHostThatAnnouncesItselfInTimeSignsInPastTheConnectsDeadline) {
  testing::ConnectionEnvironment environment;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.scheme);
    testing::TestHostAccount account;
    testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account,
                              testing::SignInRoad::Ntlm, road.transport);
    Attempt attempt;
    EventRecorder<EmptyEventArgs> connected(attempt.connection->Connected);
    EventRecorder<ConnectionEventArgs> failed(attempt.connection->ConnectFailed);
    EventRecorder<ConnectionEventArgs> errors(attempt.connection->Error);
    attempt.connection->Connect(road.scheme, "127.0.0.1", host.Port(), account.SignInName(), account.Password,
                                "session", "");
    ASSERT_TRUE(connected.WaitFor(1)) << (failed.Count() ? ErrorText(failed.Raised()[0].Error) : "no outcome");
    // The connect's deadline passes while the session is online: it ends nothing.
    std::this_thread::sleep_for(kLimit + 500ms);
    EXPECT_EQ(attempt.connection->State(), ConnectionState::Online);
    EXPECT_EQ(errors.Count(), 0u);
    attempt.connection->Close(false, false);
  }
}

}  // namespace
}  // namespace korvi
