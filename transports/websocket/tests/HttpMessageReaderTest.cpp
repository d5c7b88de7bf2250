/*
 * Feeds hand-written HTTP heads to HttpMessageReader through a scripted stream and checks the
 * parsed parts, the limits and the kind of failure. Each stream is built complete before the
 * reader runs, so a test needs no thread and no socket. Some tests put bytes behind the blank line
 * and then drain the stream, which shows that the reader stops exactly at the end of the head; an
 * upgraded connection depends on that, since its first frame may follow at once. Failures fall
 * into three kinds: a malformed head, a failed or ended stream, and a first line with too few
 * words.
 */
#include "transports/websocket/HttpMessageReader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "foundation/errors/ResultCodes.h"
#include "testsupport/ScriptedStream.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A stream holding the text, then the given tail, then its end.
std::unique_ptr<ScriptedStream> StreamOf(const std::string& text, const std::string& tail = "") {
  auto stream = std::make_unique<ScriptedStream>();
  stream->Push(Bytes(text + tail));
  stream->End();
  return stream;
}

// Drains what the reader left behind. The loop ends on a read of zero bytes, so the stream must
// have been ended, as StreamOf does.
std::string RestOf(ScriptedStream& stream) {
  std::string rest;
  uint8_t buffer[256];
  for (std::size_t got; (got = stream.Read(buffer)) > 0;) rest.append(reinterpret_cast<char*>(buffer), got);
  return rest;
}

TEST(HttpMessageReaderTest, ReadsUpgradeAnswerAndLeavesTheNextByte) {
  // The tail is a small WebSocket frame: 0x82 is a final binary frame, 0x01 its length and X its
  // payload. Losing one of these bytes to the head reader would break the framing that follows.
  auto stream = StreamOf(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: abc=\r\n\r\n", "\x82\x01X");
  const HttpResponseHead head = HttpMessageReader::ReadResponse(*stream);
  EXPECT_EQ(head.Version(), "HTTP/1.1");
  EXPECT_EQ(head.Status(), "101");
  // The third word is the rest of the first line with its line ending still on, so callers that
  // show the reason must strip it.
  EXPECT_EQ(head.Reason(), "Switching Protocols\r\n");
  EXPECT_EQ(head.Headers().First("upgrade"), "websocket");
  EXPECT_EQ(head.Headers().First("SEC-WEBSOCKET-ACCEPT"), "abc=");
  EXPECT_EQ(RestOf(*stream), "\x82\x01X");
}

TEST(HttpMessageReaderTest, BareLineFeedsReadLikeCrLf) {
  auto stream = StreamOf("HTTP/1.1 200 OK\nA: b\n\n", "tail");
  const HttpResponseHead head = HttpMessageReader::ReadResponse(*stream);
  EXPECT_EQ(head.Status(), "200");
  EXPECT_EQ(head.Reason(), "OK\n");
  EXPECT_EQ(head.Headers().First("a"), "b");
  EXPECT_EQ(RestOf(*stream), "tail");
}

TEST(HttpMessageReaderTest, ReadsARequestHead) {
  auto stream = StreamOf("GET /path HTTP/1.1\r\nHost: x\r\n\r\n");
  const HttpRequestHead head = HttpMessageReader::ReadRequest(*stream);
  EXPECT_EQ(head.Method(), "GET");
  EXPECT_EQ(head.Target(), "/path");
  // In a request the version is the third word, so here it is the version that keeps the line
  // ending.
  EXPECT_EQ(head.Version(), "HTTP/1.1\r\n");
  EXPECT_EQ(head.Headers().First("host"), "x");
}

TEST(HttpMessageReaderTest, HeaderValuesJoinAcrossLinesAndCase) {
  // Values split at commas and lose their surrounding blanks, and names that differ only in case
  // share one entry: "a, b" and then "c" give three values. Only the first colon ends the name, so
  // the URL keeps its own colons. A header without a value holds one empty string, while First
  // also returns an empty string for an absent name; Find tells the two apart.
  const HttpHeaderCollection headers =
      HttpMessageReader::ParseHeaders({"Name: a, b\r\n", "NAME: c\r\n", "Empty:\r\n", "Url: http://x:1/\r\n"});
  const HttpHeaderValues* values = headers.Find("name");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->Values, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(headers.Find("empty")->Values, std::vector<std::string>{""});
  EXPECT_EQ(headers.First("url"), "http://x:1/");
  EXPECT_EQ(headers.First("absent"), "");
}

TEST(HttpMessageReaderTest, FoldedLineJoinsThePreviousLine) {
  auto stream = StreamOf("HTTP/1.1 200 OK\r\nName: value\r\n more\r\n\r\n");
  const HttpHeaderLines lines = HttpMessageReader::ReadHeaderLines(*stream);
  ASSERT_EQ(lines.Lines.size(), 2u);
  // The fold's leading blank is dropped but the line break before it stays, so the parsed value
  // below contains a CR LF in its middle.
  EXPECT_EQ(lines.Lines[1], "Name: value\r\nmore\r\n");
  const HttpHeaderCollection headers = HttpMessageReader::ParseHeaders({lines.Lines[1]});
  EXPECT_EQ(headers.First("name"), "value\r\nmore");
}

TEST(HttpMessageReaderTest, LinesUpToTheLimitsAreAccepted) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  // Starts at 1 because the first line counts towards the limit: one first line and kMaxLines - 1
  // headers make kMaxLines. The closing blank line is not counted.
  for (std::size_t i = 1; i < HttpHeadLimits::kMaxLines; ++i) head += "H: v\r\n";
  auto stream = StreamOf(head + "\r\n");
  EXPECT_EQ(HttpMessageReader::ReadHeaderLines(*stream).Lines.size(), HttpHeadLimits::kMaxLines);

  // The limit includes the LF: 2 bytes for "L:", kMaxLineBytes - 3 for the value and 1 for the LF
  // make exactly kMaxLineBytes.
  const std::string longLine = "L:" + std::string(HttpHeadLimits::kMaxLineBytes - 3, 'x') + "\n";
  auto longStream = StreamOf("HTTP/1.1 200 OK\r\n" + longLine + "\r\n");
  EXPECT_EQ(HttpMessageReader::ReadHeaderLines(*longStream).Lines[1], longLine);

  std::string folded = "HTTP/1.1 200 OK\r\nA: b\r\n";
  for (std::size_t i = 0; i < HttpHeadLimits::kMaxFoldedLines; ++i) folded += " c\r\n";
  auto foldedStream = StreamOf(folded + "\r\n");
  // Folds join the header before them, so the count stays at two: the first line and "A".
  EXPECT_EQ(HttpMessageReader::ReadHeaderLines(*foldedStream).Lines.size(), 2u);
}

struct BadHead {
  const char* name;
  std::string bytes;
  bool ioFailure;  // otherwise a malformed head
};

std::string TooManyLines() {
  std::string head = "HTTP/1.1 200 OK\r\n";
  // One header more than the accepted case above: with the first line this makes kMaxLines + 1.
  for (std::size_t i = 0; i < HttpHeadLimits::kMaxLines; ++i) head += "H: v\r\n";
  return head + "\r\n";
}

std::string TooManyFolds() {
  std::string head = "HTTP/1.1 200 OK\r\nA: b\r\n";
  // The <= gives kMaxFoldedLines + 1 folds, one past the limit.
  for (std::size_t i = 0; i <= HttpHeadLimits::kMaxFoldedLines; ++i) head += " c\r\n";
  return head + "\r\n";
}

TEST(HttpMessageReaderTest, BadHeadsFailCleanly) {
  // The line without an LF fills the limit and then the stream ends. It must count as malformed
  // and not as an ended stream, so the length check has to come before another read.
  const BadHead cases[] = {
      {"empty first line", "\r\nHTTP/1.1 200 OK\r\n\r\n", false},
      {"stream ends after the first line", "HTTP/1.1 200 OK\r\n", true},
      {"stream ends at once", "", true},
      {"too many lines", TooManyLines(), false},
      {"too many folded lines", TooManyFolds(), false},
      {"line without LF at the limit", std::string(HttpHeadLimits::kMaxLineBytes, 'a'), false},
      {"fold before any header", "HTTP/1.1 200 OK\r\n more\r\n\r\n", false},
      {"header without colon", "HTTP/1.1 200 OK\r\nnocolon\r\n\r\n", false},
  };
  for (const BadHead& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = StreamOf(c.bytes);
    if (c.ioFailure) {
      EXPECT_THROW(HttpMessageReader::ReadResponse(*stream), WebSocketIoException);
    } else {
      EXPECT_THROW(HttpMessageReader::ReadResponse(*stream), HttpHeadFormatException);
    }
  }
}

TEST(HttpMessageReaderTest, FirstLineNeedsThreeWords) {
  for (const char* line : {"HTTP/1.1\r\n\r\n", "HTTP/1.1200\r\n\r\n"}) {
    auto stream = StreamOf(line);
    // The head-format exception is caught first, so it cannot pass for the protocol exception
    // through a common base class. The second sample has a single word, as no space separates the
    // version from the digits.
    try {
      HttpMessageReader::ReadResponse(*stream);
      ADD_FAILURE() << line;
    } catch (const HttpHeadFormatException&) {
      ADD_FAILURE() << "wrong kind for " << line;
    } catch (const WebSocketProtocolException& e) {
      EXPECT_EQ(e.HResult(), result_code::kMalformedHttpOrFrame);
    }
  }
  // Adjacent separators give an empty word, which still counts.
  auto stream = StreamOf("HTTP/1.1  OK\r\n\r\n");
  // "HTTP/1.1  OK" splits at each space into "HTTP/1.1", an empty word and "OK", which satisfies
  // the three-word rule with an empty status.
  const HttpResponseHead head = HttpMessageReader::ReadResponse(*stream);
  EXPECT_EQ(head.Status(), "");
  EXPECT_EQ(head.Reason(), "OK\r\n");
}

TEST(HttpMessageReaderTest, FailedReadBecomesIoFailure) {
  ScriptedStream stream;
  stream.Push(Bytes("HTTP/1.1 2"));
  // The stream's own exception type must not reach the caller; the reader turns it into the same
  // failure as an early end of the stream.
  stream.PushFailure(std::make_exception_ptr(std::runtime_error("reset")));
  EXPECT_THROW(HttpMessageReader::ReadResponse(stream), WebSocketIoException);
}

TEST(HttpMessageReaderTest, ReadsOneByteAtATime) {
  auto stream = StreamOf("HTTP/1.1 200 OK\r\n\r\n", "more");
  HttpMessageReader::ReadResponse(*stream);
  // The head is 19 bytes long and must cost 19 reads. A larger read could take bytes of "more",
  // which the reader has no way to hand back.
  EXPECT_EQ(stream->ReadCalls(), std::string("HTTP/1.1 200 OK\r\n\r\n").size());
}

}  // namespace
}  // namespace korvi
