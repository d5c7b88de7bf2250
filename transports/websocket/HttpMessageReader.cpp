/*
 * Turns the bytes of one HTTP head into a request or response object. ReadRequest and ReadResponse
 * share ReadHead, which collects the lines with ReadHeaderLines, logs them, splits the first line
 * into three parts and hands the rest to ParseHeaders. That cuts each line at its first colon and
 * then at its commas, and files the trimmed pieces through AddHeaderValue. No state is kept
 * between calls, and a malformed or oversized head or a failing stream ends in an exception, not
 * in a partial result.
 */
#include "transports/websocket/HttpMessageReader.h"

#include <array>
#include <string>
#include <vector>

#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// The word separators of a first line: the space and four other white spaces.
// The LF is not among them, so the last word keeps the line's terminator.
bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// At most three parts; the third keeps the rest of the line, terminator included.
std::vector<std::string> SplitFirstLine(const std::string& line) {
  // "HTTP/1.1 200 OK\r\n" gives "HTTP/1.1", "200" and "OK\r\n". Without a reason, "HTTP/1.1
  // 200\r\n" still gives three parts: the CR acts as a separator and "\n" is left as the third.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 2) {
    std::size_t i = start;
    while (i < line.size() && !IsWordSeparator(line[i])) ++i;
    // A line that runs out of separators ends with fewer than three parts, which ReadHead rejects.
    if (i == line.size()) break;
    parts.push_back(line.substr(start, i - start));
    start = i + 1;
  }
  parts.push_back(line.substr(start));
  return parts;
}

uint8_t ReadOneByte(Stream& stream, std::stop_token stop) {
  uint8_t byte = 0;
  std::size_t got = 0;
  try {
    got = stream.Read(std::span<uint8_t>(&byte, 1), stop);
  } catch (const std::exception& failure) {
    throw WebSocketIoException(std::string("Reading the HTTP head failed: ") + failure.what());
  }
  // A read of zero bytes means the peer ended the stream, which is an error here because the empty
  // line has not been seen yet.
  if (got == 0) throw WebSocketIoException("The connection ended before the end of the HTTP head.");
  return byte;
}

template <class Head>
Head ReadHead(Stream& stream, std::stop_token stop, std::string_view title) {
  const HttpHeaderLines lines = HttpMessageReader::ReadHeaderLines(stream, stop);
  HttpMessageReader::LogHeadLines(lines, title);
  // front() is valid because ReadHeaderLines throws rather than return an empty list.
  std::vector<std::string> parts = SplitFirstLine(lines.Lines.front());
  if (parts.size() != 3)
    throw WebSocketProtocolException("The first line of the HTTP head does not have three words.",
                                     result_code::kMalformedHttpOrFrame);
  const std::vector<std::string> headerLines(lines.Lines.begin() + 1, lines.Lines.end());
  // The parts fit both head types by position: version, status, reason for a response and method,
  // target, version for a request.
  return Head(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]),
              HttpMessageReader::ParseHeaders(headerLines));
}

}  // namespace

HttpHeaderLines HttpMessageReader::ReadHeaderLines(Stream& stream, std::stop_token stop) {
  HttpHeaderLines result;
  result.Lines.reserve(HttpHeadLimits::kMaxLines);
  std::vector<uint8_t> buffer(HttpHeadLimits::kMaxLineBytes);
  std::size_t folded = 0;
  for (;;) {
    std::size_t length = 0;
    bool content = false;
    bool ended = false;
    while (length < buffer.size()) {
      const uint8_t byte = ReadOneByte(stream, stop);
      buffer[length++] = byte;
      if (byte == kLf) {
        ended = true;
        break;
      }
      if (byte != kCr) content = true;
    }
    // The buffer filled up without an LF. A line whose LF is exactly byte 16384 is still accepted.
    if (!ended) throw HttpHeadFormatException("A line of the HTTP head is too long.");
    // Only a bare LF or a CR LF ends the head. A space counts as content, so a line holding just a
    // blank goes on to the fold branch.
    if (!content && length <= 2) {
      if (result.Lines.empty()) throw HttpHeadFormatException("The HTTP head begins with an empty line.");
      return result;
    }
    const char* text = reinterpret_cast<const char*>(buffer.data());
    if (buffer[0] == ' ' || buffer[0] == '\t') {
      // Lines[0] is the first line of the head, so a second entry must exist before there is a
      // header to fold onto.
      if (result.Lines.size() < 2) throw HttpHeadFormatException("The HTTP head folds a line before any header.");
      if (++folded > HttpHeadLimits::kMaxFoldedLines)
        throw HttpHeadFormatException("The HTTP head has too many folded lines.");
      result.Lines.back().append(text + 1, length - 1);
      continue;
    }
    // Tested after the fold branch, so that folds use up only their own limit. 64 lines pass and
    // the 65th throws.
    if (result.Lines.size() >= HttpHeadLimits::kMaxLines)
      throw HttpHeadFormatException("The HTTP head has too many lines.");
    result.Lines.emplace_back(text, length);
  }
}

HttpResponseHead HttpMessageReader::ReadResponse(Stream& stream, std::stop_token stop) {
  return ReadHead<HttpResponseHead>(stream, stop, "HTTP response head:");
}

HttpRequestHead HttpMessageReader::ReadRequest(Stream& stream, std::stop_token stop) {
  return ReadHead<HttpRequestHead>(stream, stop, "HTTP request head:");
}

HttpHeaderCollection HttpMessageReader::ParseHeaders(const std::vector<std::string>& lines) {
  HttpHeaderCollection collection;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    // The line is an argument, never part of the format, and is shortened so a
    // hostile head cannot flood the log.
    if (colon == std::string::npos)
      throw HttpHeadFormatException("An HTTP header line has no colon: " + line.substr(0, 256));
    const std::string_view name(line.data(), colon);
    std::string_view rest(line);
    rest.remove_prefix(colon + 1);
    for (;;) {
      const std::size_t comma = rest.find(',');
      // "Connection: keep-alive, Upgrade" adds two values, "keep-alive" and "Upgrade". A line with
      // nothing after the colon adds one empty value, so the name is still found.
      AddHeaderValue(name, rest.substr(0, comma), collection);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return collection;
}

void HttpMessageReader::AddHeaderValue(std::string_view name, std::string_view value,
                                       HttpHeaderCollection& collection) {
  collection.Add(name, std::string(Trim(value)));
}

void HttpMessageReader::LogHeadLines(const HttpHeaderLines& lines, std::string_view title) {
  const Logger& log = WebSocketLog();
  log.Debug(log_module::kWebSocketConnect, "{0}", title);
  for (const std::string& line : lines.Lines) log.Debug(log_module::kWebSocketConnect, "{0}", line);
}

}  // namespace korvi
