// The transport's route order and states, against a python3-websockets server
// on loopback and a relay lookup scripted by the test.
#include "transports/websocket/WebSocketTransport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "foundation/core/KorviError.h"
#include "testsupport/ChildProcess.h"

namespace korvi {
namespace {

constexpr const char* kSystemPython = "/usr/bin/python3";

// A loopback port that refuses connections: bound, then released.
int32_t RefusingPort() {
  // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname then
  // reads the choice back. The socket never listens, so a connection to the port is refused at
  // once.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Answers at once with the given relays, or never when `answer` is empty.
class ScriptedRelayLookup : public ISystemRelayLookup {
 public:
  explicit ScriptedRelayLookup(std::optional<std::vector<RelayEndpoint>> answer) : answer_(std::move(answer)) {}
  // An empty optional means that the answer will come later through the callback. This class drops
  // the callback, so such an answer never comes.
  std::optional<std::vector<RelayEndpoint>> GetRelays(std::string_view, Callback) override {
    ++calls;
    return answer_;
  }
  // Atomic, so the count stays correct whichever thread the lookup is called on.
  std::atomic<int> calls{0};

 private:
  std::optional<std::vector<RelayEndpoint>> answer_;
};

TEST(WebSocketTransportTest, OtherKindsFailBeforeAnyStateChange) {
  WebSocketTransport transport(nullptr);
  // The kind is checked before anything else happens, so the transport stays idle after the
  // refusal.
  EXPECT_THROW(transport.Connect(TransportKind::Tls, "h", 1, {}, {}, {}), InvalidArgumentError);
  EXPECT_EQ(transport.CurrentState(), WebSocketTransport::kIdle);
}

TEST(WebSocketTransportTest, DisconnectBeforeConnectClosesForGood) {
  WebSocketTransport transport(nullptr);
  transport.Disconnect(0);
  // This state differs from the one after a real connection, which is kClosedAfterConnect. The
  // object cannot be used again: the Connect below fails even though none came before it.
  EXPECT_EQ(transport.CurrentState(), WebSocketTransport::kClosedUnconnected);
  EXPECT_THROW(transport.GetStream(), StateException);
  EXPECT_THROW(transport.Connect(TransportKind::WebSocket, "127.0.0.1", 1, {}, {}, {}), ClientException);
}

TEST(WebSocketTransportTest, TriesDirectTwiceThenEachRelayInOrder) {
  const int32_t refused = RefusingPort();
  auto lookup = std::make_shared<ScriptedRelayLookup>(
      std::vector<RelayEndpoint>{{"127.0.0.1", RefusingPort()}, {"127.0.0.1", RefusingPort()}});
  WebSocketTransport transport(lookup);
  int relayAttempts = 0;
  EXPECT_THROW(transport.Connect(TransportKind::WebSocket, "127.0.0.1", refused, {},
                                 [&](int32_t status) {
                                   // The callback counts only the relay status, so direct attempts
                                   // do not add to the sum. Two relays that both refuse must give
                                   // exactly 2.
                                   if (status == kStatusConnectingViaRelay) ++relayAttempts;
                                 },
                                 {}),
               ClientException);
  EXPECT_EQ(relayAttempts, 2);
  // One lookup serves the whole connect; its answer is not fetched again for the second relay.
  EXPECT_EQ(lookup->calls.load(), 1);
  EXPECT_EQ(transport.CurrentState(), WebSocketTransport::kFailed);
  // A failed transport is used up, and a new connect needs a new object.
  EXPECT_THROW(transport.Connect(TransportKind::WebSocket, "127.0.0.1", refused, {}, {}, {}), ClientException);
}

TEST(WebSocketTransportTest, LookupThatNeverAnswersIsBoundedByTheConnectTimeout) {
  auto lookup = std::make_shared<ScriptedRelayLookup>(std::nullopt);
  WebSocketTransport transport(lookup);
  // The direct target refuses and the lookup stays silent, so only this limit can end the wait for
  // relays.
  transport.SetConnectTimeout(std::chrono::milliseconds(200));
  EXPECT_THROW(transport.Connect(TransportKind::WebSocket, "127.0.0.1", RefusingPort(), {}, {}, {}),
               ClientException);
}

TEST(WebSocketTransportTest, ConnectsDirectlyAndHandsOutTheStream) {
  if (access(kSystemPython, X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  ChildProcess server({kSystemPython, KORVI_WS_TEST_SERVER});
  const std::string line = server.ReadLine();
  if (line.empty()) GTEST_SKIP() << "python3-websockets is not installed";
  WebSocketTransport transport(nullptr);
  // The answer depends on the state: false before the connect and true afterwards, before any
  // setter is called.
  EXPECT_FALSE(transport.FlushAfterWrite());
  const TransportConnectResult result =
      transport.Connect(TransportKind::WebSocket, "127.0.0.1", std::stoi(line), {}, {}, {});
  // The cast throws if the result holds another type, which fails the test.
  const auto& details = std::any_cast<const TransportConnectDetails&>(result.value);
  EXPECT_EQ(details.Info.Endpoint.Port, std::stoi(line));
  EXPECT_TRUE(transport.IsConnected());
  // The engine must flush every message it writes, or it stays in the frame buffer.
  EXPECT_TRUE(transport.FlushAfterWrite());
  // The Write further down is not followed by a Flush, so its echo can arrive only if the bytes
  // leave at once.
  transport.SetFlushAfterWrite(true);
  EXPECT_TRUE(transport.FlushAfterWrite());
  std::shared_ptr<Stream> stream = transport.GetStream();
  const std::string text = "through the transport";
  stream->Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::vector<uint8_t> back(text.size());
  // The echo may come in pieces, so the loop reads on into the rest of the buffer until all of the
  // text is back.
  std::size_t got = 0;
  while (got < back.size()) got += stream->Read(std::span(back).subspan(got));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  transport.Disconnect(0);
  EXPECT_EQ(transport.CurrentState(), WebSocketTransport::kClosedAfterConnect);
  EXPECT_THROW(transport.GetStream(), StateException);
}

TEST(WebSocketTransportTest, RegisteredForKindsOneAndTwo) {
  WebSocketTransportFactory::RegisterWebSocketTransport();
  for (int32_t kind : {1, 2}) {
    // The cast checks the concrete type: an empty pointer means that the registry made nothing or
    // made some other transport.
    EXPECT_NE(std::dynamic_pointer_cast<WebSocketTransport>(TransportRegistry::Default().CreateTransport(kind)),
              nullptr);
  }
  // Asked directly, the factory also builds a transport for 4, a kind outside the two tested
  // above.
  EXPECT_NE(WebSocketTransportFactory().Create(4), nullptr);
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

TEST(WebSocketTransportTest, ADisconnectDuringTheFirstAttemptEndsAtOnceAndKeepsTheRememberedRelay) {
  // The remembered relay accepts and never answers; the lookup never answers either.
  const int relayFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(relayFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The socket listens, so the kernel completes connections to it, but the test sends nothing
  // back. An attempt through this relay therefore hangs until something ends it.
  listen(relayFd, 4);
  socklen_t length = sizeof address;
  getsockname(relayFd, reinterpret_cast<sockaddr*>(&address), &length);
  const RelayEndpoint relay("127.0.0.1", ntohs(address.sin_port));
  // A refusing target keeps the direct route from succeeding and ending the connect early.
  const int32_t target = RefusingPort();
  const std::string uri = WebSocketTransport::BuildTargetUri(1, "127.0.0.1", target);
  // The relay is stored under the target's URI before the connect starts, so the transport can try
  // it without the lookup.
  RememberedRelays::Report(uri, relay);

  auto lookup = std::make_shared<ScriptedRelayLookup>(std::nullopt);
  WebSocketTransport transport(lookup);
  // Long enough that waiting for the lookup or the deadline would show as a hang.
  transport.SetConnectTimeout(std::chrono::minutes(5));
  // Connect blocks, so it runs on a thread of its own while the test disconnects from this one.
  auto pending = std::async(std::launch::async, [&] {
    transport.Connect(TransportKind::WebSocket, "127.0.0.1", target, {}, {}, {});
  });
  // accept returns only when the transport has reached the relay, so the Disconnect below surely
  // lands in the middle of an attempt.
  const int peer = accept(relayFd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  transport.Disconnect(1);
  // Ten seconds lie far below the five-minute connect timeout, so a connect that finishes in time
  // was ended by the disconnect.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the connect waited after the disconnect";
  EXPECT_THROW(pending.get(), ClientException);
  // A relay that really fails may be forgotten, but an attempt cut off by the caller says nothing
  // about the relay, so the entry must remain.
  EXPECT_EQ(RememberedRelays::Get(uri), relay) << "the user's own abort erased the remembered relay";
  close(peer);
  close(relayFd);
  // The remembered relays outlive the transport, so the entry is removed to keep it from other
  // tests.
  RememberedRelays::Report(uri, std::nullopt);
}

}  // namespace
}  // namespace korvi
