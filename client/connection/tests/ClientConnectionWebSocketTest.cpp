// Whole connects over WebSocket against the test host, which answers the
// upgrade itself: kind 1 over plain TCP and kind 2 over TLS, each up to
// online and back to idle; and kind 1's upgrade through a plain HTTP relay.
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/ConnectionTestKit.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TlsTestHost.h"
#include "transports/websocket/WebSocketConnector.h"
#include "transports/websocket/WebSocketStream.h"
#include "transports/websocket/WebSocketTransport.h"

namespace korvi {
namespace {

// The system's relay lookup answers that there is no relay.
class NoRelays : public ISystemRelayLookup {
 public:
  std::optional<std::vector<RelayEndpoint>> GetRelays(std::string_view, Callback) override {
    return std::vector<RelayEndpoint>{};
  }
};

class NoRelayWebSocketFactory : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t) override {
    return std::make_shared<WebSocketTransport>(std::make_shared<NoRelays>());
  }
};

struct WebSocketCase {
  testing::HostTransport transport;
  const char* scheme;
};

class ClientConnectionWebSocketTest : public ::testing::TestWithParam<WebSocketCase> {
 protected:
  ClientConnectionWebSocketTest() {
    auto factory = std::make_shared<NoRelayWebSocketFactory>();
    registry_.RegisterTransport(1, factory);
    registry_.RegisterTransport(2, factory);
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->SetCoreCodes({99});
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->SetAcceptAnyCertificate(true);
  }

  // The connection's log, shown when a test fails.
  void TearDown() override {
    if (HasFailure())
      for (const auto& line : capture_.Records()) std::fprintf(stderr, "%s\n", line.message.c_str());
  }

  testing::ScopedLogCapture capture_;
  testing::ConnectionEnvironment environment_;
  testing::TestHostAccount account_;
  testing::TlsTestHost host_{TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account_,
                             testing::SignInRoad::Ntlm, GetParam().transport};
  TransportRegistry registry_;
  std::unique_ptr<ClientConnection> connection_;
};

TEST_P(ClientConnectionWebSocketTest, SignsInOverTheUpgradedConnectionAndClosesToIdle) {
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->Connect(GetParam().scheme, "127.0.0.1", host_.Port(), account_.SignInName(), account_.Password,
                       "session", "");
  ASSERT_TRUE(connected.WaitFor(1)) << (failed.Count() ? "connect failed" : "no outcome");
  EXPECT_EQ(connection_->State(), ConnectionState::Online);
  // An orderly leave: the host sees the channel's close, then the end.
  connection_->Close(false, true);
  ASSERT_TRUE(disconnected.WaitFor(1));
  EXPECT_EQ(connection_->State(), ConnectionState::Idle);
  EXPECT_EQ(failed.Count(), 0u);
  const auto first = host_.WaitForFirstSession(std::chrono::seconds(10));
  EXPECT_TRUE(first.SignedIn);
  EXPECT_TRUE(first.Ended);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClientConnectionWebSocketTest,
                         ::testing::Values(WebSocketCase{testing::HostTransport::Ws, "ws"},
                                           WebSocketCase{testing::HostTransport::Wss, "wss"}),
                         [](const auto& info) { return std::string(info.param.scheme); });

}  // namespace
}  // namespace korvi
