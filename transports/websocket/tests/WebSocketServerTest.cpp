// The WebSocket stream against a real WebSocket server (python3-websockets)
// started by the test on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "testsupport/ChildProcess.h"
#include "transports/tls/TcpConnector.h"
#include "transports/websocket/TcpSocketStream.h"
#include "transports/websocket/WebSocketExceptions.h"
#include "transports/websocket/WebSocketStream.h"

namespace korvi {
namespace {

constexpr const char* kSystemPython = "/usr/bin/python3";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> ServerPattern(std::size_t n) {
  // The value wraps at 251 and not at 256, so offset 256 holds 5 and not 0. Data shifted or
  // repeated by 256 bytes therefore does not match.
  std::vector<uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

class WebSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system's python, where the Debian package python3-websockets lives.
    if (!ChildProcess::Available("python3")) GTEST_SKIP() << "python3 is not installed";
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{kSystemPython, KORVI_WS_TEST_SERVER});
    // The server's first line of output is its port. An empty line means it never came up, which
    // skips the test and does not fail it.
    const std::string line = server_->ReadLine();
    if (line.empty()) GTEST_SKIP() << "the WebSocket test server did not start (is python3-websockets installed?)";
    port_ = std::stoi(line);
    auto socket = ConnectTcp(ResolveHost("127.0.0.1", port_, std::chrono::seconds(10)), std::chrono::seconds(10), {});
    inner_ = std::make_shared<TcpSocketStream>(socket);
    inner_->SetReadTimeout(30000);
    ws_ = std::make_shared<WebSocketStream>("127.0.0.1", port_, 1, false, false, false, inner_);
    ws_->Handshake();
  }

  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when inner_ is still null.
    if (inner_) inner_->Close();
  }

  void Send(const std::vector<uint8_t>& data) {
    // Write alone may leave the bytes in the frame buffer, and the server would then have nothing
    // to answer.
    ws_->Write(data);
    ws_->Flush();
  }

  std::vector<uint8_t> Receive(std::size_t n) {
    std::vector<uint8_t> out(n);
    std::size_t got = 0;
    // One Read may return less than was asked for, for example at the end of a frame. A read of 0
    // ends the loop early, and the resize below makes the missing bytes show as a size mismatch.
    while (got < n) {
      const std::size_t r = ws_->Read(std::span(out).subspan(got));
      if (r == 0) break;
      got += r;
    }
    out.resize(got);
    return out;
  }

  std::unique_ptr<ChildProcess> server_;
  int32_t port_ = 0;
  std::shared_ptr<TcpSocketStream> inner_;
  std::shared_ptr<WebSocketStream> ws_;
};

TEST_F(WebSocketServerTest, HandshakeSucceeds) { EXPECT_TRUE(ws_->HandshakeDone()); }

TEST_F(WebSocketServerTest, BinaryFramesBothWaysAtTheLengthBoundaries) {
  // A frame's length field changes form between 125 and 126 (7 bits to 16) and between 65535 and
  // 65536 (16 bits to 64).
  for (std::size_t n : {std::size_t{125}, std::size_t{126}, std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(n);
    Send(Bytes("cmd:send:" + std::to_string(n)));
    EXPECT_EQ(Receive(n), ServerPattern(n));
    const std::vector<uint8_t> data = ServerPattern(n);
    Send(data);  // echoed frame by frame
    EXPECT_EQ(Receive(n), data);
  }
}

TEST_F(WebSocketServerTest, LargeWriteIsEchoedWhole) {
  // The tail after the last full frame must leave without a Flush call, or Receive would wait for
  // an echo that cannot come.
  ws_->SetFlushEveryWrite(true);
  const std::vector<uint8_t> data = ServerPattern(40000);
  ws_->Write(data);
  EXPECT_EQ(Receive(40000), data);
}

TEST_F(WebSocketServerTest, PingsAreSkipped) {
  Send(Bytes("cmd:ping"));
  EXPECT_EQ(Receive(10), Bytes("after-ping"));
}

TEST_F(WebSocketServerTest, ServerCloseEndsReads) {
  Send(Bytes("cmd:close"));
  uint8_t buffer[16];
  EXPECT_THROW(ws_->Read(buffer), WebSocketClosedException);
  EXPECT_TRUE(ws_->CloseReceived());
}

TEST_F(WebSocketServerTest, OurCloseIsAcceptedByTheServer) {
  Send(Bytes("abc"));
  // Taking the whole echo first means that the next raw bytes on the socket start a new frame.
  EXPECT_EQ(Receive(3), Bytes("abc"));
  ws_->Close();
  EXPECT_TRUE(ws_->CloseSent());
  // The server answers a well-formed (masked) close frame with its own.
  uint8_t header[2];
  std::size_t got = 0;
  while (got < 2) {
    // Reading from inner_ goes below the WebSocket layer and shows the frame header itself. 0x88
    // is the final-frame bit 0x80 plus opcode 8, close.
    const std::size_t r = inner_->Read(std::span(header).subspan(got));
    ASSERT_GT(r, 0u);
    got += r;
  }
  EXPECT_EQ(header[0], 0x88);
}

}  // namespace
}  // namespace korvi
