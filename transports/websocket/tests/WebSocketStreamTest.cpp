/*
 * Tests client framing, the upgrade handshake and the fault states of the stream without a
 * network. The inner stream is held in memory: CaptureStream records what is written, and
 * ScriptedStream also feeds prepared bytes or failures to reads. OpenOver marks the handshake as
 * done so that a test can start with frames, while the handshake tests build the stream directly.
 * ParseFrames turns recorded client bytes back into frames, and ServerFrame builds the unmasked
 * frames a server sends. The last test races writers, a flusher and a closer on one stream to
 * check the order on the wire.
 */
#include "transports/websocket/WebSocketStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/ScriptedStream.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Frame {
  uint8_t byte0 = 0;
  bool masked = false;
  std::array<uint8_t, 4> key{};
  std::vector<uint8_t> payload;  // unmasked
  // Counts the two fixed bytes, the extended length and the mask key, but no payload.
  std::size_t headerBytes = 0;
};

// Splits what the client wrote into frames, unmasking each payload.
std::vector<Frame> ParseFrames(const std::vector<uint8_t>& bytes) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  // Access goes through at(), so a frame cut short throws and fails the test instead of yielding a
  // partial frame.
  while (at < bytes.size()) {
    Frame f;
    const std::size_t start = at;
    f.byte0 = bytes.at(at++);
    const uint8_t b1 = bytes.at(at++);
    f.masked = (b1 & 0x80) != 0;
    uint64_t n = b1 & 0x7F;
    if (n == 126) {
      // The 16-bit length is big endian: the bytes 0x3F 0xF2 give 0x3FF2, which is 16370.
      n = (uint64_t{bytes.at(at)} << 8) | bytes.at(at + 1);
      at += 2;
    } else if (n == 127) {
      // The marker 127 is not part of the length, so n starts again from 0 before the eight
      // big-endian bytes are shifted in.
      n = 0;
      for (int i = 0; i < 8; ++i) n = (n << 8) | bytes.at(at++);
    }
    if (f.masked) {
      for (auto& k : f.key) k = bytes.at(at++);
    }
    f.headerBytes = at - start;
    // Masking is an XOR with the key byte at i % 4, so the same operation undoes it. An unmasked
    // frame is XORed with 0 and stays as it is.
    for (uint64_t i = 0; i < n; ++i) f.payload.push_back(bytes.at(at++) ^ (f.masked ? f.key[i % 4] : 0));
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

std::shared_ptr<WebSocketStream> OpenOver(std::shared_ptr<Stream> inner) {
  auto ws = std::make_shared<WebSocketStream>("example.test", 443, 1, true, false, false, std::move(inner));
  // Without this the stream refuses reads, writes and flushes. Setting it by hand keeps request
  // and answer bytes out of the inner stream.
  ws->SetHandshakeDone(true);
  return ws;
}

TEST(WebSocketStreamTest, HeaderTakesTheShortestLengthForm) {
  struct Case {
    int32_t payload;
    uint8_t byte1;
    int32_t header;
  };
  // The second byte is the mask bit 0x80 plus the length or its marker: 125 gives 0xFD, 126 gives
  // 0xFE and 65536 gives 0xFF. The header is 2 bytes plus a 4-byte key, with 0, 2 or 8 length
  // bytes between them, so 6, 8 or 14.
  const Case cases[] = {{0, 0x80, 6}, {125, 0xFD, 6}, {126, 0xFE, 8}, {65535, 0xFE, 8}, {65536, 0xFF, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Room for the longest header is reserved ahead of the payload, so the header can be put
    // directly in front of it once the length is known.
    ByteBuffer buffer(70000, WebSocketFraming::kMaxHeaderBytes);
    buffer.Commit(c.payload);
    const std::array<uint8_t, 4> key{1, 2, 3, 4};
    ASSERT_EQ(WebSocketStream::EncodeFrameHeader(buffer, key), c.header);
    // The segment starts c.header bytes before the payload. A wrong header size would leave
    // bytes[0] pointing at something other than the first header byte.
    std::vector<uint8_t> bytes(buffer.FrameSegment(c.header).Bytes().begin(),
                               buffer.FrameSegment(c.header).Bytes().end());
    // 0x82 is the final-frame bit 0x80 plus opcode 2, binary.
    EXPECT_EQ(bytes[0], 0x82);
    EXPECT_EQ(bytes[1], c.byte1);
    const std::vector<Frame> frames = ParseFrames(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload.size(), static_cast<std::size_t>(c.payload));
    EXPECT_EQ(frames[0].key, key);
  }
}

TEST(WebSocketStreamTest, LargeWriteLeavesInFullFramesWithFreshKeys) {
  auto inner = std::make_shared<CaptureStream>();
  auto ws = OpenOver(inner);
  const std::vector<uint8_t> data = Pattern(40000);
  ws->Write(data);
  std::vector<Frame> frames = ParseFrames(inner->Written());
  // Only full frames leave during Write. The last 7260 bytes stay buffered until Flush, as 40000 -
  // 2 * 16370 = 7260.
  ASSERT_EQ(frames.size(), 2u);
  ws->Flush();
  frames = ParseFrames(inner->Written());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].payload.size(), 16370u);
  EXPECT_EQ(frames[1].payload.size(), 16370u);
  EXPECT_EQ(frames[2].payload.size(), 7260u);
  std::vector<uint8_t> joined;
  for (const Frame& f : frames) {
    EXPECT_EQ(f.byte0, 0x82);
    EXPECT_TRUE(f.masked);
    joined.insert(joined.end(), f.payload.begin(), f.payload.end());
  }
  EXPECT_EQ(joined, data);
  // The protocol wants a new key for each frame, so neighbouring frames must not share one.
  EXPECT_NE(frames[0].key, frames[1].key);
  EXPECT_NE(frames[1].key, frames[2].key);
}

TEST(WebSocketStreamTest, FlushEveryWriteSendsAtOnceAndEmptyWriteSendsNothing) {
  auto inner = std::make_shared<CaptureStream>();
  auto ws = OpenOver(inner);
  ws->SetFlushEveryWrite(true);
  // Even with flushing on, an empty write must not produce a frame with an empty payload.
  ws->Write({});
  EXPECT_TRUE(inner->Written().empty());
  ws->Write(Pattern(40000));
  // The same 40000 bytes as in the test above, but the third, partly filled frame is already out
  // without a Flush call.
  EXPECT_EQ(ParseFrames(inner->Written()).size(), 3u);
}

TEST(WebSocketStreamTest, CloseSendsPendingBytesThenAMaskedCloseFrameOnce) {
  auto inner = std::make_shared<CaptureStream>();
  auto ws = OpenOver(inner);
  ws->Write(Bytes("pending"));
  ws->Close();
  // The second Close must do nothing. The count of two frames below, one data and one close, would
  // otherwise be three.
  ws->Close();
  const std::vector<Frame> frames = ParseFrames(inner->Written());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, Bytes("pending"));
  EXPECT_EQ(frames[1].byte0, 0x88);
  EXPECT_TRUE(frames[1].masked);
  EXPECT_TRUE(frames[1].payload.empty());
  EXPECT_TRUE(ws->CloseSent());
  EXPECT_THROW(ws->Write(Bytes("x")), WebSocketNotOpenException);
}

TEST(WebSocketStreamTest, FailedCloseIsReported) {
  auto inner = std::make_shared<CaptureStream>();
  auto ws = OpenOver(inner);
  inner->FailWrites(std::make_exception_ptr(IoError("reset")));
  // The inner IoError comes out as WebSocketIoException. As no close frame went out, CloseSent
  // stays false, and the fault makes later writes report an I/O failure and not a stream that is
  // merely closed.
  EXPECT_THROW(ws->Close(), WebSocketIoException);
  EXPECT_FALSE(ws->CloseSent());
  EXPECT_TRUE(ws->Faulted());
  EXPECT_THROW(ws->Write(Bytes("x")), WebSocketIoException);
}

TEST(WebSocketStreamTest, FailedFlushNeverSendsThePayloadMaskedTwice) {
  auto inner = std::make_shared<CaptureStream>();
  auto ws = OpenOver(inner);
  ws->Write(Bytes("secret payload"));
  inner->FailWrites(std::make_exception_ptr(std::runtime_error("interrupted")));
  // An error that is not an IoError passes through with its own type, yet it still faults the
  // stream, as the next two calls show. If a second flush could mask an already masked buffer
  // again, the server would unmask it to wrong bytes.
  EXPECT_THROW(ws->Flush(), std::runtime_error);
  EXPECT_THROW(ws->Flush(), WebSocketIoException);
  EXPECT_THROW(ws->Write(Bytes("more")), WebSocketIoException);
  // On a faulted stream Close returns without throwing. Neither the buffered payload nor a close
  // frame may have reached the inner stream.
  ws->Close();
  EXPECT_TRUE(inner->Written().empty());
}

TEST(WebSocketStreamTest, UseBeforeTheHandshakeFails) {
  auto inner = std::make_shared<CaptureStream>();
  WebSocketStream ws("h", 80, 1, false, false, false, inner);
  uint8_t b[4];
  EXPECT_THROW(ws.Read(b), WebSocketNotOpenException);
  EXPECT_THROW(ws.Write(Bytes("x")), WebSocketNotOpenException);
  EXPECT_THROW(ws.Flush(), WebSocketNotOpenException);
  // There is no WebSocket connection to close yet, so no frame is sent. The stream must not become
  // writable through this either.
  ws.Close();
  EXPECT_TRUE(inner->Written().empty());
  EXPECT_THROW(ws.Write(Bytes("x")), WebSocketNotOpenException);
}

TEST(WebSocketStreamTest, RequestTargetAndHostFollowTheRoute) {
  auto inner = std::make_shared<CaptureStream>();
  // The first flag decides which port counts as the default and is left out of the header: 443
  // when it is set, 80 when it is not. So port 443 without the flag gives "h:443", and port 0 is
  // refused.
  EXPECT_EQ(WebSocketStream("h", 443, 1, true, false, false, inner).HostHeaderValue(), "h");
  EXPECT_EQ(WebSocketStream("h", 443, 1, false, false, false, inner).HostHeaderValue(), "h:443");
  EXPECT_EQ(WebSocketStream("h", 80, 1, false, false, false, inner).HostHeaderValue(), "h");
  EXPECT_THROW(WebSocketStream("h", 0, 1, false, false, false, inner).HostHeaderValue(), WebSocketIoException);
  const std::string path = WebSocketRequestTexts::kResourcePaths[1];
  // With only the second flag set, the request line carries the absolute URI, the form an HTTP
  // proxy needs to find the target. With the third flag set as well it carries just the path, as
  // on a direct connection.
  const std::string relayed = WebSocketStream("h", 8080, 1, false, true, false, inner).RequestText("k");
  // rfind with position 0 can match only at the start, so this is a prefix test. The message
  // prints the whole request on failure.
  EXPECT_EQ(relayed.rfind("GET http://h:8080" + path + " HTTP/1.1\r\n", 0), 0u) << relayed;
  const std::string tunneled = WebSocketStream("h", 443, 1, true, true, true, inner).RequestText("k");
  EXPECT_EQ(tunneled.rfind("GET " + path + " HTTP/1.1\r\nHost: h\r\n", 0), 0u) << tunneled;
}

TEST(WebSocketStreamTest, PortZeroFailsBeforeAnythingIsSent) {
  auto inner = std::make_shared<ScriptedStream>();
  WebSocketStream ws("h", 0, 1, false, false, false, inner);
  // The port is checked before the request is written, so the inner stream must stay untouched.
  EXPECT_THROW(ws.Handshake(), WebSocketIoException);
  EXPECT_TRUE(inner->Written().empty());
}

TEST(WebSocketStreamTest, AcceptValueOfTheKnownKey) {
  // This is the sample pair from RFC 6455. The answer is the Base64 form of the SHA-1 hash over
  // the key and the protocol's fixed GUID.
  EXPECT_EQ(WebSocketStream::ExpectedAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketStreamTest, BadUpgradeAnswersFailWithTheirCodes) {
  struct Case {
    const char* answer;
    int32_t code;
  };
  // A 101 with a wrong or absent accept value, an HTTP/1.0 status line and a 200 all map to the
  // malformed code. A 403 and a 503 each map to a refusal code of their own.
  const Case cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
       result_code::kMalformedHttpOrFrame},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", result_code::kMalformedHttpOrFrame},
      {"HTTP/1.0 101 Switching Protocols\r\nSec-WebSocket-Accept: x\r\n\r\n", result_code::kMalformedHttpOrFrame},
      {"HTTP/1.1 200 OK\r\n\r\n", result_code::kMalformedHttpOrFrame},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", result_code::kUpgradeRefused6A},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", result_code::kUpgradeRefused6B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto inner = std::make_shared<ScriptedStream>();
    inner->Push(Bytes(c.answer));
    WebSocketStream ws("h", 80, 1, false, false, false, inner);
    // The code has to be read from the exception, hence try and catch instead of EXPECT_THROW. An
    // exception of another type leaves the block and fails the test.
    try {
      ws.Handshake();
      ADD_FAILURE() << "handshake passed";
    } catch (const WebSocketProtocolException& e) {
      EXPECT_EQ(e.HResult(), c.code);
    }
    EXPECT_FALSE(ws.HandshakeDone());
  }
}

TEST(WebSocketStreamTest, HeadOverTheLimitsFailsAndFaults) {
  auto inner = std::make_shared<ScriptedStream>();
  // 20000 bytes without a line end can never become a valid head, so the reader has to stop at its
  // limit instead of asking for more.
  inner->Push(std::vector<uint8_t>(20000, 'a'));
  WebSocketStream ws("h", 80, 1, false, false, false, inner);
  EXPECT_THROW(ws.Handshake(), HttpHeadFormatException);
  EXPECT_TRUE(ws.Faulted());
  // The fault is permanent: a second handshake fails with the I/O exception and not with the
  // format error again.
  EXPECT_THROW(ws.Handshake(), WebSocketIoException);
}

// Server frames carry no mask, so the second byte is the bare length. Above 125 the marker 126 and
// two big-endian bytes follow: 300 becomes 0x01 0x2C. Only two length bytes are written, so a
// payload must not exceed 65535 bytes.
std::vector<uint8_t> ServerFrame(uint8_t byte0, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out{byte0};
  if (payload.size() <= 125) {
    out.push_back(static_cast<uint8_t>(payload.size()));
  } else {
    out.push_back(126);
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<uint8_t>(payload.size()));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(WebSocketStreamTest, ReadsPayloadAcrossCallsAndSkipsPings) {
  auto inner = std::make_shared<ScriptedStream>();
  auto ws = OpenOver(inner);
  inner->Push(ServerFrame(0x82, Pattern(300)));
  // 0x89 is a ping and 0x8A a pong. Both stand between the data frames and must be passed over
  // without any of their bytes reaching the caller.
  inner->Push(ServerFrame(0x89, Pattern(10)));
  inner->Push(ServerFrame(0x8A, {}));
  inner->Push(ServerFrame(0x82, Bytes("hello")));
  // The close payload 0x03E8 is status 1000, normal closure.
  inner->Push(ServerFrame(0x88, {0x03, 0xE8}));
  std::vector<uint8_t> buffer(100);
  std::vector<uint8_t> got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ws->Read(buffer), 100u);
    got.insert(got.end(), buffer.begin(), buffer.end());
  }
  EXPECT_EQ(got, Pattern(300));
  // The buffer has room for 100 bytes, but the read returns the 5 that the frame holds.
  ASSERT_EQ(ws->Read(buffer), 5u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "hello");
  EXPECT_THROW(ws->Read(buffer), WebSocketClosedException);
  // The received close frame must have released the signal, so the acquire succeeds without
  // waiting. Later reads keep throwing and do not block.
  EXPECT_TRUE(ws->CloseSignal().try_acquire());
  EXPECT_THROW(ws->Read(buffer), WebSocketClosedException);
  EXPECT_TRUE(inner->Written().empty());  // no pong, no close answer
  // A close from the server ends reading only. Our side can still send until it closes itself.
  ws->Write(Bytes("still"));
  ws->Flush();
  EXPECT_EQ(ParseFrames(inner->Written()).size(), 1u);
}

TEST(WebSocketStreamTest, BadServerFramesFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ioFailure;
  };
  // The 0x81 in the masked case is the mask bit plus length 1, which a server must not send. The
  // int32 case declares 0x80000000, one above the largest int32. The last three entries end too
  // early: 0x7E needs two length bytes and gets one, and the ping declares 5 bytes and gets one.
  const Case cases[] = {
      {"text", {0x81, 0x01, 'a'}, false},
      {"continuation", {0x00, 0x01, 'a'}, false},
      {"reserved opcode", {0x83, 0x00}, false},
      {"masked payload", {0x82, 0x81, 1, 2, 3, 4, 'a'}, false},
      {"length above int32", {0x82, 0x7F, 0, 0, 0, 0, 0x80, 0, 0, 0}, false},
      {"top bit length", {0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 1}, false},
      {"ends in header", {0x82}, true},
      {"ends in length", {0x82, 0x7E, 0x01}, true},
      {"ends in skipped ping", {0x89, 0x05, 'a'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inner = std::make_shared<ScriptedStream>();
    inner->Push(c.bytes);
    // Marks the end of the script, which is what the truncated cases need to run into.
    inner->End();
    auto ws = OpenOver(inner);
    uint8_t buffer[16];
    try {
      ws->Read(buffer);
      ADD_FAILURE() << "read passed";
    } catch (const WebSocketIoException&) {
      EXPECT_TRUE(c.ioFailure);
    } catch (const WebSocketProtocolException& e) {
      EXPECT_FALSE(c.ioFailure);
      EXPECT_EQ(e.HResult(), result_code::kMalformedHttpOrFrame);
    }
  }
}

TEST(WebSocketStreamTest, LongestAllowedLengthIsAcceptedAndShortLongFormToo) {
  auto inner = std::make_shared<ScriptedStream>();
  // The declared length 0x7FFFFFFF is 2147483647, the largest accepted value and one below the
  // rejected case above.
  inner->Push({0x82, 0x7F, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'});
  inner->End();
  auto ws = OpenOver(inner);
  uint8_t buffer[16];
  EXPECT_EQ(ws->Read(buffer), 2u);  // the stream ends inside the payload
  // An end inside a data payload reads as a plain end of stream, unlike an end inside a header,
  // which throws.
  EXPECT_EQ(ws->Read(buffer), 0u);

  auto inner2 = std::make_shared<ScriptedStream>();
  // A length of 3 would fit into 7 bits. The reader accepts the longer 16-bit form, though the
  // writer does not produce it for such a length.
  inner2->Push({0x82, 0x7E, 0x00, 0x03, 'x', 'y', 'z'});
  auto ws2 = OpenOver(inner2);
  EXPECT_EQ(ws2->Read(buffer), 3u);
}

TEST(WebSocketStreamTest, InnerIoFailureFaultsTheStream) {
  auto inner = std::make_shared<ScriptedStream>();
  inner->PushFailure(std::make_exception_ptr(IoError("reset")));
  auto ws = OpenOver(inner);
  uint8_t buffer[4];
  EXPECT_THROW(ws->Read(buffer), WebSocketIoException);
  EXPECT_TRUE(ws->Faulted());
  EXPECT_THROW(ws->Read(buffer), WebSocketIoException);
  // After a read fault Close must neither throw nor put a close frame on the broken stream.
  ws->Close();
  EXPECT_TRUE(inner->Written().empty());
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// Writes (on two threads), flushes and a close at once: whatever the order
// the threads meet in, the close frame is the last frame on the wire.
TEST(WebSocketStreamTest, NoDataFrameLeavesAfterTheCloseFrameWhateverTheThreadsDo) {
  constexpr int kRounds = 300;
  int late = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto inner = std::make_shared<CaptureStream>();
    // Frames trickle out, so the others come to wait for their turn while one is on the wire.
    inner->SetTrickle(true);
    auto ws = OpenOver(inner);
    // In each third round flushing is off, so data also waits in the buffer for the flusher, for
    // Close or for a full frame.
    ws->SetFlushEveryWrite(round % 3 != 0);
    // The gate holds the threads back until all four exist, so that their work overlaps.
    std::atomic<bool> go{false};
    std::atomic<bool> closed{false};
    const auto waitForGo = [&] {
      while (!go.load()) std::this_thread::yield();
    };
    const auto repeat = [&](const std::function<void()>& step) {
      waitForGo();
      // The loop ends after 200 steps or once Close has returned. Until then the threads keep
      // calling, also while the close frame is being written, which is the moment under test.
      for (int i = 0; i < 200 && !closed.load(); ++i) {
        try {
          step();
        } catch (const std::exception&) {
          // Refused once the close has begun: what is tested is what reached the wire.
        }
      }
    };
    std::thread writer([&] { repeat([&] { ws->Write(Bytes("data")); }); });
    std::thread secondWriter([&] { repeat([&] { ws->Write(Bytes("more")); }); });
    std::thread flusher([&] { repeat([&] { ws->Flush(); }); });
    std::thread closer([&] {
      waitForGo();
      // Waiting 0 to 6 yields, depending on the round, moves the close to different points in the
      // other threads' work.
      for (int i = 0; i < round % 7; ++i) std::this_thread::yield();
      ws->Close();
      closed.store(true);
    });
    go.store(true);
    writer.join();
    secondWriter.join();
    flusher.join();
    closer.join();
    // All threads are joined by now, so this checks the settled state: both calls are refused
    // because the stream is closed.
    EXPECT_THROW(ws->Write(Bytes("x")), WebSocketNotOpenException);
    EXPECT_THROW(ws->Flush(), WebSocketNotOpenException);

    const std::vector<Frame> frames = ParseFrames(inner->Written());
    // Even if no write got through, the close frame itself must be there.
    ASSERT_FALSE(frames.empty()) << "round " << round;
    // Late rounds are counted and not asserted one by one, so the final message tells how often
    // the order broke.
    if (frames.back().byte0 != 0x88) ++late;
  }
  EXPECT_EQ(late, 0) << "data frames followed the close frame in " << late << " of " << kRounds << " rounds";
}

}  // namespace
}  // namespace korvi
