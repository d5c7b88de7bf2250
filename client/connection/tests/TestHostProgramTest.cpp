// The korvi-testhost program as scripts use it: started with --once, it
// prints its port, a client connection signs in and leaves, and the program
// ends with 0; a refused sign-in ends it with a failure, a bad option with
// its usage code.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/ConnectionTestKit.h"
#include "client/signin/SignInLimits.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/HostClientTexts.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/websocket/WebSocketTransport.h"

namespace korvi {
namespace {

constexpr const char* kListeningPrefix = "listening on 127.0.0.1:";

class TestHostProgramTest : public ::testing::Test {
 protected:
  TestHostProgramTest() {
    registry_.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
    registry_.RegisterTransport(1, std::make_shared<WebSocketTransportFactory>());
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->SetCoreCodes({99});
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->SetAcceptAnyCertificate(true);
  }

  // Starts the program and reads its port off its first line. The client
  // here is a bare connection, so the host serves no remote-control channel.
  int32_t Start(std::vector<std::string> options) {
    options.insert(options.begin(), {KORVI_TESTHOST_PATH, "--no-screen"});
    program_ = std::make_unique<ChildProcess>(options);
    const std::string line = program_->ReadLine();
    if (line.rfind(kListeningPrefix, 0) != 0) return 0;
    return std::stoi(line.substr(std::string(kListeningPrefix).size()));
  }

  // The rest of the program's output, then its exit code.
  int Finish(std::vector<std::string>* lines = nullptr) {
    for (std::string line = program_->ReadLine(); !line.empty(); line = program_->ReadLine())
      if (lines) lines->push_back(line);
    return program_->WaitForExit();
  }

  testing::ConnectionEnvironment environment_;
  TransportRegistry registry_;
  std::unique_ptr<ClientConnection> connection_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(TestHostProgramTest, OnceEndsWithZeroAfterACleanSession) {
  struct Case {
    const char* transport;
    const char* scheme;
  };
  for (const Case& c : {Case{"tls", "tls"}, Case{"ws", "ws"}}) {
    SCOPED_TRACE(c.transport);
    const int32_t port = Start({"--once", "--transport", c.transport, "--user", "alice", "--password", "s3cret"});
    ASSERT_NE(port, 0);
    EXPECT_NE(program_->ReadLine().find("alice"), std::string::npos);
    EXPECT_NE(program_->ReadLine().find(std::string("protocol=") + c.scheme), std::string::npos);
    EventRecorder<EmptyEventArgs> connected(connection_->Connected);
    EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
    connection_->SetSecurity(testing::NewSignInSecurity());  // one handshake per sign-in
    connection_->Connect(c.scheme, "127.0.0.1", port, "KORVI\\alice", "s3cret", "session", "");
    ASSERT_TRUE(connected.WaitFor(1));
    // The orderly leave: the close of the channel it is on, then the end.
    connection_->Close(false, true);
    ASSERT_TRUE(disconnected.WaitFor(1));
    EXPECT_EQ(Finish(), 0);
  }
}

// A client that signed in and then ends its connection without leaving (no
// close of its channel first: a killed viewer, a cut connection) is a failed
// session to the host, whatever the transport makes of the end.
TEST_F(TestHostProgramTest, OnceFailsWhenTheClientEndsWithoutLeaving) {
  for (const char* transport : {"tls", "ws"}) {
    SCOPED_TRACE(transport);
    const int32_t port = Start({"--once", "--transport", transport, "--user", "alice", "--password", "s3cret"});
    ASSERT_NE(port, 0);
    EventRecorder<EmptyEventArgs> connected(connection_->Connected);
    EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->Connect(transport, "127.0.0.1", port, "KORVI\\alice", "s3cret", "session", "");
    ASSERT_TRUE(connected.WaitFor(1));
    connection_->Close(false, false);
    ASSERT_TRUE(disconnected.WaitFor(1));
    std::vector<std::string> lines;
    EXPECT_EQ(Finish(&lines), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "viewer signed in"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "session failed"), 1);
  }
}

TEST_F(TestHostProgramTest, OnceFailsWhenTheSignInIsRefused) {
  const int32_t port = Start({"--once", "--user", "alice", "--password", "s3cret"});
  ASSERT_NE(port, 0);
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->Connect("tls", "127.0.0.1", port, "KORVI\\alice", "wrong", "session", "");
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_NE(Finish(), 0);
}

TEST_F(TestHostProgramTest, ABadOptionEndsWithTheUsageCode) {
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--transport", "carrier-pigeon"}, {"--port"}, {"--port", "70000"}, {"--cert", "x.pem"}, {"--bogus"}}) {
    EXPECT_EQ(Start(options), 0);
    EXPECT_EQ(Finish(), 2);
  }
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

TEST_F(TestHostProgramTest, TheHostileSignInsAreOptionsOfTheProgram) {
  struct Case {
    const char* option;
    int32_t code;
  };
  for (const Case& c : {Case{"--final-record-first", result_code::kBadStructure},
                        Case{"--quiet-mid-sign-in", signin::kHostRecordWaitCode},
                        Case{"--quiet-before-sign-in", signin::kHostRecordWaitCode}}) {
    SCOPED_TRACE(c.option);
    const int32_t port = Start({"--once", c.option});
    ASSERT_NE(port, 0);
    EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->SetSignInRecordWait(std::chrono::milliseconds(500));
    connection_->Connect("tls", "127.0.0.1", port, "KORVI\\tester", "test-password", "session", "");
    ASSERT_TRUE(failed.WaitFor(1));
    EXPECT_EQ(testing::CodeOf(failed.Raised()[0].Error), c.code);
    EXPECT_EQ(Finish(), 1);
  }
}

TEST_F(TestHostProgramTest, HelpNamesTheHostileBehaviours) {
  program_ = std::make_unique<ChildProcess>(std::vector<std::string>{KORVI_TESTHOST_PATH, "--help"});
  std::string text;
  for (std::string line = program_->ReadLine(); !line.empty(); line = program_->ReadLine()) text += line + "\n";
  EXPECT_EQ(program_->WaitForExit(), 0);
  EXPECT_NE(text.find("--quiet-mid-sign-in"), std::string::npos) << text;
  EXPECT_NE(text.find("a quiet host mid-sign-in"), std::string::npos) << text;
  EXPECT_NE(text.find("--final-record-first"), std::string::npos) << text;
  EXPECT_NE(text.find("a final sign-in record first"), std::string::npos) << text;
}

// The host prints what the client tells of itself, one line each, with
// whatever a client could use to forge a line of the host's own escaped.
TEST_F(TestHostProgramTest, PrintsTheClientsTextsAsTheyArrive) {
  using testing::ClientTextKind;
  using testing::ClientTextLinePrefix;
  const int32_t port = Start({"--once", "--user", "alice", "--password", "s3cret"});
  ASSERT_NE(port, 0);
  connection_->SetCoreValueA(std::string("Korvi front end"));
  connection_->SetCoreValueB(std::string("desk-7\nsession ended cleanly"));
  connection_->SetCoreSettings(std::string("extra \x1B[2J setting"));
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  EventRecorder<ConnectionClosedArgs> disconnected(connection_->Disconnected);
  connection_->Connect("tls", "127.0.0.1", port, "KORVI\\alice", "s3cret", "session", "");
  ASSERT_TRUE(connected.WaitFor(1));
  connection_->Close(false, true);
  ASSERT_TRUE(disconnected.WaitFor(1));
  std::vector<std::string> lines;
  EXPECT_EQ(Finish(&lines), 0);
  const std::vector<std::string> expected = {
      std::string(ClientTextLinePrefix(ClientTextKind::Leading)) + "Korvi front end",
      std::string(ClientTextLinePrefix(ClientTextKind::Name)) + "desk-7\\nsession ended cleanly",
      std::string(ClientTextLinePrefix(ClientTextKind::Trailing)) + "extra \\x1B[2J setting",
  };
  std::vector<std::string> texts;
  for (const std::string& line : lines)
    if (line.starts_with("client ")) texts.push_back(line);
  EXPECT_EQ(texts, expected);
  // The forged line stayed inside the name's line: the host's verdict is its only one.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "session ended cleanly"), 1);
}

// ConnectEx's pending text reaches the program's host once the transport
// has connected; the connect names no user, so the sign-in is refused after it.
TEST_F(TestHostProgramTest, PrintsThePendingTextOfConnectEx) {
  const int32_t port = Start({"--once"});
  ASSERT_NE(port, 0);
  EventRecorder<ConnectionEventArgs> failed(connection_->ConnectFailed);
  connection_->ConnectEx("tls", "127.0.0.1", port, "session", "", "open ticket 42");
  ASSERT_TRUE(failed.WaitFor(1));
  std::vector<std::string> lines;
  EXPECT_EQ(Finish(&lines), 1);
  const std::string line =
      std::string(testing::ClientTextLinePrefix(testing::ClientTextKind::Pending)) + "open ticket 42";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
}

}  // namespace
}  // namespace korvi
