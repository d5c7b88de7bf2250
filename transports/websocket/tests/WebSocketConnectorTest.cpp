// The connector against real peers on loopback: a python3-websockets server
// (plain and over TLS with test certificates) and tinyproxy as the HTTP relay.
#include "transports/websocket/WebSocketConnector.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/errors/ResultCodes.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestCertificates.h"
#include "transports/tls/ConnectLimits.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
using testing::TempFolder;
namespace {

constexpr const char* kSystemPython = "/usr/bin/python3";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A listening loopback socket on a free port; the kernel completes TCP
// connects into its backlog even while nobody accepts.
struct Listener {
  // The address is zeroed, so its port is 0 and the kernel picks a free one at bind; getsockname
  // then reads back which. The listen call makes connects succeed without an accept, which the
  // silent-server tests rely on.
  int fd = -1;
  int32_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 8);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
};

// The temporary listener closes once its port has been copied out, so the port is unbound when the
// caller gets it. Tinyproxy needs that to bind it, and the refused-connect test needs nobody to be
// listening there.
int32_t FreePort() { return Listener().port; }

// Writes the key without a cipher or password, so the server can load it without asking for a
// passphrase. Both files are closed, and so flushed, before the caller starts the process that
// reads them.
void WritePem(const TestIdentity& identity, const std::filesystem::path& cert, const std::filesystem::path& key) {
  FILE* c = std::fopen(cert.c_str(), "w");
  PEM_write_X509(c, identity.certificate.get());
  std::fclose(c);
  FILE* k = std::fopen(key.c_str(), "w");
  PEM_write_PrivateKey(k, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(k);
}

// Runs the Python echo server as a child process for as long as the object lives. A port of 0
// means that the server did not start, which the tests take as a reason to skip.
class WsServer {
 public:
  // Over TLS when an identity is given.
  explicit WsServer(const TempFolder& folder, const TestIdentity* identity = nullptr) {
    std::vector<std::string> argv{kSystemPython, KORVI_WS_TEST_SERVER};
    if (identity != nullptr) {
      const auto cert = folder.Path() / "server.pem";
      const auto key = folder.Path() / "server.key";
      WritePem(*identity, cert, key);
      argv.push_back(cert.string());
      argv.push_back(key.string());
    }
    process_ = std::make_unique<ChildProcess>(argv);
    // The server's first output line is its port number. Waiting for it also means that the tests
    // do not connect before the server has reported itself. An empty line leaves the port at 0.
    const std::string line = process_->ReadLine();
    if (!line.empty()) port_ = std::stoi(line);
  }
  int32_t Port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  int32_t port_ = 0;
};

// tinyproxy on a free loopback port that allows CONNECT only to `connectPort`.
class Tinyproxy {
 public:
  Tinyproxy(const TempFolder& folder, int32_t connectPort) {
    port_ = FreePort();
    const auto config = folder.Path() / "tinyproxy.conf";
    // The temporary file stream is destroyed at the end of this statement, so the configuration is
    // complete on disk before the proxy is started below.
    std::ofstream(config.string()) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 16\n"
                          << "Allow 127.0.0.1\nConnectPort " << connectPort << "\nLogLevel Info\n";
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()}, true);
    // Reads the proxy's log until it reports its listening socket, so that a test does not connect
    // too early. An empty line ends the loop as well and leaves ready_ false, which the tests
    // assert on.
    for (std::string line; !(line = process_->ReadLine()).empty();)
      if (line.find("listening on fd") != std::string::npos) {
        ready_ = true;
        break;
      }
  }
  int32_t Port() const { return port_; }
  bool Ready() const { return ready_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  int32_t port_ = 0;
  bool ready_ = false;
};

// Looks inside the connector's wrapper exception by rethrowing the cause it holds and catching it
// by type. A class derived from Cause matches too, so asking for ClientException accepts its
// subclasses; a cause of another type gives null.
template <class Cause>
const Cause* CauseOf(const ConnectorFailureException& failure) {
  try {
    std::rethrow_exception(failure.Cause());
  } catch (const Cause& cause) {
    // The copy outlives the handler, so the returned pointer stays usable after the return. It is
    // one slot per type and thread: the next successful call for the same type on the same thread
    // replaces what an earlier pointer refers to.
    static thread_local std::optional<Cause> kept;
    kept.emplace(cause);
    return &*kept;
  } catch (...) {
    return nullptr;
  }
}

void Echo(WebSocketStream& ws, const std::string& text) {
  ws.Write(Bytes(text));
  // The stream sends a frame per flush; without this the server would have nothing to echo and the
  // read loop below would wait.
  ws.Flush();
  std::vector<uint8_t> back(text.size());
  // A read may return less than was asked for, so the loop continues behind the bytes it already
  // has until the whole text is back.
  std::size_t got = 0;
  while (got < back.size()) got += ws.Read(std::span(back).subspan(got));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

// Common ground for the tests that use the Python server. A skip in SetUp keeps the test body from
// running, so without the interpreter each test of this fixture is skipped, including those that
// start no server.
class WebSocketConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSystemPython, X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  }
  // Created anew for each test; holds the server's certificate and key and the proxy's
  // configuration, so their fixed file names do not clash between tests.
  TempFolder folder_;
};

TEST_F(WebSocketConnectorTest, KindOneDirect) {
  WsServer server(folder_);
  if (server.Port() == 0) GTEST_SKIP() << "python3-websockets is not installed";
  WebSocketConnector connector(1, "127.0.0.1", server.Port(), false, std::nullopt, std::nullopt);
  WebSocketConnectResult result = connector.Connect();
  EXPECT_TRUE(connector.ConnectFinished());
  // Kind 1 runs over plain TCP, so the parts hold no TLS stream and the test closes the TCP stream
  // itself at the end.
  EXPECT_EQ(result.Parts.TlsStream, nullptr);
  EXPECT_EQ(result.Info.Endpoint.Port, server.Port());
  EXPECT_EQ(result.Info.Route, 3);
  connector.Dispose();  // the result's streams stay open
  Echo(*result.Stream, "over plain TCP");
  result.Parts.TcpStream->Close();
}

TEST_F(WebSocketConnectorTest, KindTwoAcceptAnySelfSigned) {
  const TestIdentity identity = TestCertificates::SelfSigned({"self.test", {"self.test"}, {}});
  WsServer server(folder_, &identity);
  if (server.Port() == 0) GTEST_SKIP() << "python3-websockets is not installed";
  WebSocketConnector connector(2, "127.0.0.1", server.Port(), true, std::nullopt, std::nullopt);
  WebSocketConnectResult result = connector.Connect();
  ASSERT_NE(result.Parts.TlsStream, nullptr);
  // Accepting any certificate lets the connect pass but does not make the certificate trusted: the
  // flag stays false and the record still carries the non-zero result of the check, so a caller
  // can show it.
  EXPECT_FALSE(result.Parts.CertificateTrusted);
  ASSERT_TRUE(result.Certificate.has_value());
  EXPECT_NE(result.Certificate->ResultCode, 0);
  Echo(*result.Stream, "over TLS");
  result.Parts.TlsStream->Close();
}

TEST_F(WebSocketConnectorTest, RejectedCertificateCarriesItsRecord) {
  const TestIdentity ca = TestCertificates::MakeCa("Test CA");
  // The leaf names other.test while the connector dials 127.0.0.1. Its CA is installed as trust
  // anchor below, so the chain is in order and the name is what remains to be rejected.
  const TestIdentity identity = TestCertificates::Issue(ca, {"other.test", {"other.test"}, {}});
  WsServer server(folder_, &identity);
  if (server.Port() == 0) GTEST_SKIP() << "python3-websockets is not installed";
  WebSocketConnector connector(2, "127.0.0.1", server.Port(), false, std::nullopt, std::nullopt);
  connector.SetTrustAnchors(TrustAnchors::FromCertificates({ca.certificate.get()}));
  try {
    connector.Connect();
    FAIL() << "connect passed";
  } catch (const ConnectorFailureException& failure) {
    const PinnedCertificateException* cause = CauseOf<PinnedCertificateException>(failure);
    ASSERT_NE(cause, nullptr);
    ASSERT_TRUE(failure.Certificate().has_value());
    // The record is reachable from the wrapper and from its cause, and both must be equal, since a
    // caller may take it from either to build a pin.
    EXPECT_EQ(cause->Certificate(), *failure.Certificate());
    EXPECT_EQ(failure.Certificate()->ResultCode, result_code::kCertificateNameMismatch);
  }
}

TEST_F(WebSocketConnectorTest, KindTwoThroughTheConnectTunnel) {
  if (!ChildProcess::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  const TestIdentity identity = TestCertificates::SelfSigned({"self.test", {"self.test"}, {}});
  WsServer server(folder_, &identity);
  if (server.Port() == 0) GTEST_SKIP() << "python3-websockets is not installed";
  Tinyproxy proxy(folder_, server.Port());
  ASSERT_TRUE(proxy.Ready());
  const RelayEndpoint relay("127.0.0.1", proxy.Port());
  WebSocketConnector connector(2, "127.0.0.1", server.Port(), true, std::nullopt, relay);
  WebSocketConnectResult result = connector.Connect();
  // The result names the relay, and its endpoint is the proxy's port, not the server's, because
  // the TCP connection ends at the proxy and the server is reached through the tunnel.
  EXPECT_EQ(result.Relay, relay);
  EXPECT_EQ(result.Info.Endpoint.Port, proxy.Port());
  Echo(*result.Stream, "through the tunnel");
  result.Parts.TlsStream->Close();
}

TEST_F(WebSocketConnectorTest, RefusedTunnelFailsWithTheRelayError) {
  if (!ChildProcess::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  Tinyproxy proxy(folder_, 1);  // CONNECT is allowed to port 1 only
  ASSERT_TRUE(proxy.Ready());
  // The target port 9 differs from the allowed port 1, so the proxy itself refuses the CONNECT.
  // Nothing has to listen on port 9.
  WebSocketConnector connector(2, "127.0.0.1", 9, true, std::nullopt, RelayEndpoint("127.0.0.1", proxy.Port()));
  try {
    connector.Connect();
    FAIL() << "connect passed";
  } catch (const ConnectorFailureException& failure) {
    EXPECT_NE(CauseOf<RelayConnectException>(failure), nullptr);
    EXPECT_FALSE(failure.Certificate().has_value());  // no TLS was started
    EXPECT_TRUE(failure.Relay().has_value());
  }
}

TEST_F(WebSocketConnectorTest, RefusedTcpConnectMapsTheSocketError) {
  // The port's listener is already closed again, so the loopback connect is refused instead of
  // waiting for the time-out.
  const int32_t port = FreePort();
  WebSocketConnector connector(1, "127.0.0.1", port, false, std::nullopt, std::nullopt);
  try {
    connector.Connect();
    FAIL() << "connect passed";
  } catch (const ConnectorFailureException& failure) {
    const ClientException* cause = CauseOf<ClientException>(failure);
    ASSERT_NE(cause, nullptr);
    EXPECT_NE(cause->HResult(), 0);
  }
}

TEST_F(WebSocketConnectorTest, AbortAfterTheTcpConnectStopsTheUpgrade) {
  Listener listener;
  WebSocketConnector connector(1, "127.0.0.1", listener.port, false, std::nullopt, std::nullopt);
  // Connect blocks, so it runs on a thread of its own. The future is declared after the connector
  // on purpose: its destructor waits for the task, and being destroyed first it keeps the
  // connector alive until Connect has returned.
  auto pending = std::async(std::launch::async, [&] { return connector.Connect(); });
  // Once the upgrade request has arrived, the connector waits for an answer that never comes.
  const int peer = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // Reading up to the blank line proves that the whole upgrade request was sent. Aborting earlier
  // could hit the TCP connect instead of the wait for the answer, which is the stage under test.
  std::string request;
  char c;
  while (request.find("\r\n\r\n") == std::string::npos && read(peer, &c, 1) == 1) request.push_back(c);
  EXPECT_EQ(request.rfind("GET ", 0), 0u);
  connector.AbortConnect();
  // get() rethrows what Connect threw on its own thread, so the abort must surface as the ordinary
  // connector failure; it also waits for Connect to end, which the check of ConnectFinished needs.
  EXPECT_THROW(pending.get(), ConnectorFailureException);
  EXPECT_TRUE(connector.ConnectFinished());
  close(peer);
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

using namespace std::chrono_literals;

// Accepts one connection, reads the request head and answers with `answer`,
// one byte every `gap` (a server that dribbles its head), or not at all when
// `answer` is empty.
struct DribblingPeer {
  Listener listener;
  std::thread thread;
  DribblingPeer(std::string answer, std::chrono::milliseconds gap) {
    // Started in the constructor's body and not in the initialiser list, because the thread uses
    // the mutex, the condition variable and the request, which are declared after it and must
    // exist first.
    thread = std::thread([this, answer, gap] {
      const int peer = accept(listener.fd, nullptr, nullptr);
      if (peer < 0) return;
      char c;
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos && read(peer, &c, 1) == 1) head.push_back(c);
      {
        // The head is collected in a local string and published in one step under the lock, so
        // Request never sees half of it.
        std::lock_guard lock(mutex);
        request = head;
        headRead = true;
      }
      headDone.notify_all();
      for (const char byte : answer) {
        // The client may have given up and closed while the answer is still dribbling.
        // MSG_NOSIGNAL turns that into a failed send that ends the loop; otherwise SIGPIPE would
        // end the test process.
        if (send(peer, &byte, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(gap);
      }
      // Holds the connection until the client ends it.
      while (read(peer, &c, 1) == 1) {
      }
      close(peer);
    });
  }
  // The shutdown wakes an accept that is still waiting because no client came; it has to precede
  // the join, which would otherwise wait for it. Once a client is connected, the thread ends when
  // that connection does.
  ~DribblingPeer() {
    shutdown(listener.fd, SHUT_RDWR);
    thread.join();
  }
  // The request head as read, once the peer has read it (or its connection ended).
  std::string Request() {
    std::unique_lock lock(mutex);
    // The predicate covers a peer that had read the head before this call, when the notification
    // is already past. After 30 seconds the wait gives up and returns the request as it stands,
    // empty if none was read, so a broken test fails instead of hanging.
    headDone.wait_for(lock, 30s, [this] { return headRead; });
    return request;
  }

 private:
  std::mutex mutex;
  std::condition_variable headDone;
  std::string request;   // guarded by mutex
  bool headRead = false;  // guarded by mutex
};

// Expects Connect to fail by its deadline and not by some other error: both the time-out code and
// the words "did not answer" must be there. The failed assertion on the cause returns from this
// helper, not from the calling test.
void ExpectTimedOut(WebSocketConnector& connector, const char* what) {
  try {
    connector.Connect();
    ADD_FAILURE() << what << ": the connect passed";
  } catch (const ConnectorFailureException& failure) {
    const ClientException* cause = CauseOf<ClientException>(failure);
    ASSERT_NE(cause, nullptr) << what;
    EXPECT_EQ(cause->HResult(), kConnectTimeoutCode) << what << ": " << cause->what();
    EXPECT_NE(std::string(cause->what()).find("did not answer"), std::string::npos) << cause->what();
  }
}

TEST(WebSocketConnectDeadlineTest, AServerThatDribblesItsUpgradeAnswerFailsWithinTheConnectDeadline) {
  // A byte every 100 ms: each read is quick, the head as a whole is not.
  DribblingPeer peer("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", 100ms);
  WebSocketConnector connector(1, "127.0.0.1", peer.listener.port, false, std::nullopt, std::nullopt);
  // The answer has 77 bytes, so at 100 ms each it would take about 7.7 seconds, while the deadline
  // passes after some seven of them. A time-out that started afresh with each read would not fire
  // here, so the limit must cover the head as a whole.
  connector.SetConnectTimeout(700ms);
  ExpectTimedOut(connector, "slow upgrade head");
}

TEST(WebSocketConnectDeadlineTest, ARelayThatNeverAnswersConnectFailsWithinTheConnectDeadline) {
  // With an empty answer the peer reads the CONNECT request and then just holds the connection
  // open, so the deadline is what ends the attempt.
  DribblingPeer relay("", 0ms);
  WebSocketConnector connector(2, "127.0.0.1", 443, false, std::nullopt,
                               RelayEndpoint("127.0.0.1", relay.listener.port));
  connector.SetConnectTimeout(300ms);
  ExpectTimedOut(connector, "silent relay");
  const std::string request = relay.Request();
  // The relay is asked for the target as host and port. Nothing needs to listen on 443, as the
  // connector talks to the relay and the tunnel is not opened.
  EXPECT_EQ(request.rfind("CONNECT 127.0.0.1:443 HTTP/1.1\r\n", 0), 0u) << request;
}

TEST(WebSocketConnectDeadlineTest, ATlsServerThatNeverAnswersTheHandshakeFailsWithinTheConnectDeadline) {
  // Never accepted from: the kernel completes the TCP connect into the backlog, so the time runs
  // out in the TLS handshake and not in the connect.
  Listener silent;
  WebSocketConnector connector(2, "127.0.0.1", silent.port, false, std::nullopt, std::nullopt);
  connector.SetConnectTimeout(300ms);
  ExpectTimedOut(connector, "silent TLS server");
}

TEST(WebSocketRelayTest, ARelaysRefusalReasonReachesTheMessageWithoutItsControlCharacters) {
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow:
  // written together, \x01a would be the single character 0x1A.
  DribblingPeer relay(std::string("HTTP/1.1 403 Go\x01" "away\x7F" " now\r\nContent-Length: 0\r\n\r\n"), 0ms);
  WebSocketConnector connector(2, "127.0.0.1", 443, false, std::nullopt,
                               RelayEndpoint("127.0.0.1", relay.listener.port));
  try {
    connector.Connect();
    FAIL() << "connect passed";
  } catch (const ConnectorFailureException& failure) {
    const RelayConnectException* cause = CauseOf<RelayConnectException>(failure);
    ASSERT_NE(cause, nullptr) << failure.what();
    const std::string message = cause->what();
    // Each control character becomes one space: 0x01 gives the space between "Go" and "away", and
    // 0x7F adds one to the space already before "now", hence the two spaces there.
    EXPECT_NE(message.find("403 Go away  now"), std::string::npos) << message;
    for (const char c : message) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << message;
  }
}

TEST(WebSocketHostNameTest, AHostNameWithALineBreakIsRefusedBeforeAnythingReachesTheRelay) {
  Listener relay;
  // Copied into the CONNECT request as it is, this name would end the request line early and add a
  // header of its own, so the connector has to refuse it before it dials.
  WebSocketConnector connector(2, "target\r\nX-Injected: 1", 443, false, std::nullopt,
                               RelayEndpoint("127.0.0.1", relay.port));
  EXPECT_THROW(connector.Connect(), ConnectorFailureException);
  // Nothing connected to the relay: its queue is empty.
  pollfd entry{relay.fd, POLLIN, 0};
  // A connection waiting in the backlog would make the listening socket readable. The zero
  // time-out returns at once, and 0 means that no connect was made.
  EXPECT_EQ(poll(&entry, 1, 0), 0);
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// Walks each weak leaf through two connects: the first must be rejected with a chain error and
// yields the record, the second uses that record as its pin and must pass. The CA is a trust
// anchor in both and the leaf's name matches the host, so the weak key or digest is left as the
// reason for the rejection.
TEST_F(WebSocketConnectorTest, WssRefusesALeafOfATrustedCaWithAWeakKeyOrDigestUnlessPinned) {
  const TestIdentity ca = TestCertificates::MakeCa("Weak Test CA", {2048, nullptr});
  const struct {
    const char* name;
    TestKeyOptions options;
  } leaves[] = {{"MD5 signature", {0, EVP_md5()}}, {"SHA-1 signature", {0, EVP_sha1()}}, {"RSA-1024 key", {1024, nullptr}}};
  for (const auto& leaf : leaves) {
    const TestIdentity identity = TestCertificates::Issue(ca, {"localhost", {"localhost"}, {}}, leaf.options);
    WsServer server(folder_, &identity);
    if (server.Port() == 0) GTEST_SKIP() << "python3-websockets is not installed";
    // Declared outside the inner block because it must outlive the first connector and its
    // exception: it is copied out of the failure and becomes the pin of the second connector.
    std::optional<PinnedCertificate> record;
    {
      WebSocketConnector connector(2, "localhost", server.Port(), false, std::nullopt, std::nullopt);
      connector.SetTrustAnchors(TrustAnchors::FromCertificates({ca.certificate.get()}));
      try {
        connector.Connect();
        ADD_FAILURE() << leaf.name << ": a weak certificate was trusted";
        // Without a rejection there is no record to pin, so the second half is left out and the
        // next leaf still gets its turn.
        continue;
      } catch (const ConnectorFailureException& failure) {
        ASSERT_NE(CauseOf<PinnedCertificateException>(failure), nullptr) << leaf.name << ": " << failure.what();
        record = failure.Certificate();
      }
    }
    ASSERT_TRUE(record) << leaf.name;
    EXPECT_EQ(record->ResultCode, result_code::kCertificateChainErrors) << leaf.name;
    record->Mode = PinMode::Always;  // a chain error needs the strong pin
    WebSocketConnector pinned(2, "localhost", server.Port(), false, record, std::nullopt);
    pinned.SetTrustAnchors(TrustAnchors::FromCertificates({ca.certificate.get()}));
    WebSocketConnectResult result = pinned.Connect();
    // The pin lets the connection through but does not turn the certificate into a trusted one,
    // just as accepting any certificate does not.
    EXPECT_FALSE(result.Parts.CertificateTrusted) << leaf.name;
    Echo(*result.Stream, "pinned");
    result.Parts.TlsStream->Close();
  }
}

}  // namespace
}  // namespace korvi
