// Reads one HTTP/1.1 head off a byte stream, one byte per read, so that the
// first byte after the head's empty line stays in the stream for the caller
// (a WebSocket frame or a tunnelled TLS handshake). Never writes or closes it.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string_view>

#include "foundation/core/Stream.h"
#include "transports/websocket/HttpHead.h"

namespace korvi {

struct HttpHeadLimits {
  // No line of a head (its terminator included) may be longer than this.
  static constexpr std::size_t kMaxLineBytes = 16384;
  // The first line and the header lines together.
  static constexpr std::size_t kMaxLines = 64;
  // Folded continuation lines do not count as lines; this bounds them, and so
  // the whole head, to what a relay or upgrade answer could ever need.
  static constexpr std::size_t kMaxFoldedLines = 64;
};

class HttpMessageReader {
 public:
  static HttpResponseHead ReadResponse(Stream& stream, std::stop_token stop = {});
  static HttpRequestHead ReadRequest(Stream& stream, std::stop_token stop = {});
  // The lines of one head, up to and including its empty line (which is not kept).
  static HttpHeaderLines ReadHeaderLines(Stream& stream, std::stop_token stop = {});
  // Parses header lines; the head's first line is not among them.
  static HttpHeaderCollection ParseHeaders(const std::vector<std::string>& lines);
  static void AddHeaderValue(std::string_view name, std::string_view value, HttpHeaderCollection& collection);
  static void LogHeadLines(const HttpHeaderLines& lines, std::string_view title);
};

}  // namespace korvi
