/*
 * Carries a byte stream over the server end of a WebSocket. Accept must run first, since it
 * consumes the HTTP request that precedes the frames. After it, Read takes frame headers through
 * NextDataFrame, which answers control frames on the way and leaves the data frame's length and
 * mask in remaining_ and mask_, and then unmasks the payload in the caller's buffer. Write cuts
 * its data into binary frames. Both directions send through SendFrame, whose lock keeps a pong
 * from landing inside a writer's frame, and both share close_sent_ so that a single close frame
 * goes out.
 */
#include "testsupport/WebSocketServerSide.h"

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "foundation/text/AsciiCase.h"
#include "foundation/text/StringHelpers.h"
#include "transports/websocket/HttpMessageReader.h"
#include "transports/websocket/WebSocketStream.h"

namespace korvi::testing {
namespace {

namespace opcode {
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;
}  // namespace opcode

// The two bits have one value but sit in different header bytes: the final bit beside the opcode,
// the mask bit beside the 7-bit length.
constexpr uint8_t kFinalBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;
// Control frames carry at most this much payload.
constexpr uint64_t kMaxControlPayload = 125;

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Only the value is lowered, so the token must be given in lower case. "keep-alive, Upgrade"
// contains "upgrade".
bool ContainsToken(const std::string& value, std::string_view token) {
  return ascii::ToLower(value).find(token) != std::string::npos;
}

}  // namespace

WebSocketServerSide::WebSocketServerSide(std::shared_ptr<Stream> inner) : inner_(std::move(inner)) {}

void WebSocketServerSide::Accept(std::stop_token stop) {
  const HttpRequestHead request = HttpMessageReader::ReadRequest(*inner_, stop);
  const std::string key = request.Headers().First("Sec-WebSocket-Key");
  const bool upgrade = request.Method() == "GET" && ContainsToken(request.Headers().First("Upgrade"), "websocket") &&
                       ContainsToken(request.Headers().First("Connection"), "upgrade") && !key.empty();
  if (!upgrade) {
    const std::string refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    inner_->Write(AsBytes(refusal), stop);
    throw IoError("the client's request is not a WebSocket upgrade");
  }
  target_ = request.Target();
  const std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
      WebSocketStream::ExpectedAccept(key) + "\r\n\r\n";
  // The answer is not a frame, so it bypasses SendFrame and takes the lock itself.
  std::lock_guard lock(write_mutex_);
  inner_->Write(AsBytes(answer), stop);
  inner_->Flush();
}

// Fills the whole span or throws, since the inner stream may return fewer bytes than asked. An
// empty span, such as an empty ping's payload, reads nothing.
void WebSocketServerSide::ReadExact(std::span<uint8_t> into, std::stop_token stop) {
  while (!into.empty()) {
    std::size_t n = 0;
    try {
      n = inner_->Read(into, stop);
    } catch (const TimeoutError&) {
      // A frame once begun is read whole: a reader's time-out falling between
      // its bytes must not drop the part already taken and misread the rest.
      continue;
    }
    if (n == 0) throw IoError("the client's stream ended inside a frame");
    into = into.subspan(n);
  }
}

bool WebSocketServerSide::NextDataFrame(std::stop_token stop) {
  while (true) {
    std::array<uint8_t, 2> head{};
    // The first byte is read outside ReadExact because the gap between frames is the one place
    // where an end is clean and a time-out may reach the caller: nothing of a frame has been taken
    // yet.
    const std::size_t first = inner_->Read(std::span(head).first(1), stop);
    if (first == 0) return false;
    ReadExact(std::span(head).subspan(1), stop);
    const uint8_t code = head[0] & 0x0F;
    if ((head[1] & kMaskBit) == 0) throw IoError("a client frame without a mask");
    // Up to 125 the field is the length itself; 126 and 127 announce 2 or 8 further bytes, high
    // byte first. So 126 followed by 0x01 0x00 means 256.
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
      std::array<uint8_t, 2> ext{};
      ReadExact(ext, stop);
      length = (uint64_t{ext[0]} << 8) | ext[1];
    } else if (length == 127) {
      std::array<uint8_t, 8> ext{};
      ReadExact(ext, stop);
      length = 0;
      for (uint8_t b : ext) length = (length << 8) | b;
    }
    ReadExact(mask_, stop);
    const bool control = (code & 0x8) != 0;
    // Checked before the payload vector is allocated, so the client's number cannot decide how
    // much memory is taken.
    if (length > (control ? kMaxControlPayload : WebSocketServerLimits::kMaxClientFrame))
      throw IoError("a client frame longer than the test host takes");
    if (!control) {
      if (code != opcode::kBinary && code != opcode::kContinuation) throw IoError("a client frame of a data kind we do not carry");
      // An empty data frame is passed over, because a Read that returned 0 for it would look like
      // the end of the stream.
      if (length == 0) continue;
      remaining_ = length;
      mask_offset_ = 0;
      return true;
    }
    std::vector<uint8_t> payload(static_cast<std::size_t>(length));
    ReadExact(payload, stop);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask_[i % 4];
    if (code == opcode::kPing) {
      SendFrame(opcode::kPong, payload, stop);
    } else if (code == opcode::kClose) {
      close_received_ = true;
      // The exchange lets whichever side comes first send the close. The answer repeats at most
      // the first two payload bytes, which hold the status code.
      if (!close_sent_.exchange(true)) SendFrame(opcode::kClose, std::span(payload).first(std::min<std::size_t>(payload.size(), 2)), stop);
      return false;
    }
    // Pongs are dropped.
  }
}

std::size_t WebSocketServerSide::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  if (remaining_ == 0 && !NextDataFrame(stop)) return 0;
  // Never asks for more than the current frame holds, because the next frame's header follows it.
  // If this call throws a time-out, the state is unchanged and the next Read resumes at the same
  // byte.
  const std::size_t n = inner_->Read(buffer.first(static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), remaining_))), stop);
  if (n == 0) throw IoError("the client's stream ended inside a frame");
  // The mask position runs on across reads of one frame: after a read of 5 bytes the next one
  // starts with mask_[1].
  for (std::size_t i = 0; i < n; ++i) buffer[i] ^= mask_[(mask_offset_ + i) % 4];
  mask_offset_ += n;
  remaining_ -= n;
  return n;
}

// Uses the shortest length form that fits: 300 bytes give 126, 0x01, 0x2C. The frame is built
// before the lock is taken, so the lock covers only the sending.
void WebSocketServerSide::SendFrame(uint8_t code, std::span<const uint8_t> payload, std::stop_token stop) {
  std::vector<uint8_t> frame{static_cast<uint8_t>(kFinalBit | code)};
  if (payload.size() < 126) {
    frame.push_back(static_cast<uint8_t>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame.push_back(126);
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<uint8_t>(payload.size()));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(uint64_t{payload.size()} >> shift));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  std::lock_guard lock(write_mutex_);
  inner_->Write(frame, stop);
  inner_->Flush();
}

// 40000 bytes go out as frames of 16384, 16384 and 7232; empty data sends none.
void WebSocketServerSide::Write(std::span<const uint8_t> data, std::stop_token stop) {
  if (close_sent_) throw ObjectClosedError("the WebSocket connection is closed");
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), WebSocketServerLimits::kMaxServerFrame);
    SendFrame(opcode::kBinary, data.first(n), stop);
    data = data.subspan(n);
  }
}

void WebSocketServerSide::Close() {
  if (!close_sent_.exchange(true)) {
    try {
      SendFrame(opcode::kClose, {}, {});
    } catch (const std::exception&) {
      // The client may already be gone; closing goes on.
    }
  }
  inner_->Close();
}

}  // namespace korvi::testing
